/* Result codes of browser-interface operations: 0 or a positive count for
 * success, a negative code for failure. */
#ifndef PPAPI_C_PP_ERRORS_H_
#define PPAPI_C_PP_ERRORS_H_

enum {
  PP_OK = 0,
  /* The operation will complete later through its completion callback. */
  PP_OK_COMPLETIONPENDING = -1,
  /* Generic failure; also what an asynchronous operation returns when its
   * browser call fails. */
  PP_ERROR_FAILED = -2,
  PP_ERROR_ABORTED = -3,
  /* A bad argument, for example an asynchronous operation without a
   * completion callback function. */
  PP_ERROR_BADARGUMENT = -4,
  PP_ERROR_BADRESOURCE = -5,
  /* The browser interface needed for the operation is missing. */
  PP_ERROR_NOINTERFACE = -6,
  PP_ERROR_NOACCESS = -7,
  PP_ERROR_NOMEMORY = -8,
  PP_ERROR_NOSPACE = -9,
  PP_ERROR_NOQUOTA = -10,
  PP_ERROR_INPROGRESS = -11,
  PP_ERROR_FILENOTFOUND = -20,
  PP_ERROR_FILEEXISTS = -21,
  PP_ERROR_FILETOOBIG = -22,
  PP_ERROR_FILECHANGED = -23,
  PP_ERROR_TIMEDOUT = -30
};

#endif /* PPAPI_C_PP_ERRORS_H_ */
