// What an entry X(enum name, signature) of a method list
// (VESK_BROWSER_METHODS, VESK_MODULE_METHODS) expands to: its enumerator,
// or its signature as an array element.
#ifndef SRPC_METHOD_LIST_H_
#define SRPC_METHOD_LIST_H_

#define VESK_METHOD_ENUMERATOR(name, signature) name,
#define VESK_METHOD_SIGNATURE(name, signature) signature,

#endif  // SRPC_METHOD_LIST_H_
