// Handlers of the URL loader, request info and response info browser
// methods. Each checks the ids, property numbers, vars and sizes the module
// sends; loads resolve against the page's address and are served from the
// web folder, fetched from an allowed origin, or refused (UrlAccess).
// Open and ReadResponseBody always complete later, by RunCompletionCallback.
#ifndef HOST_SERVICES_URL_SERVICES_H_
#define HOST_SERVICES_URL_SERVICES_H_

#include "srpc/srpc_service.h"

namespace vesk_host {

void ServeURLLoaderCreate(vesk::RpcRecord*, vesk::ArgVector, vesk::ArgVector,
                          vesk::SrpcClosure*);
void ServeURLLoaderIsURLLoader(vesk::RpcRecord*, vesk::ArgVector,
                               vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLLoaderOpen(vesk::RpcRecord*, vesk::ArgVector, vesk::ArgVector,
                        vesk::SrpcClosure*);
void ServeURLLoaderFollowRedirect(vesk::RpcRecord*, vesk::ArgVector,
                                  vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLLoaderGetUploadProgress(vesk::RpcRecord*, vesk::ArgVector,
                                     vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLLoaderGetDownloadProgress(vesk::RpcRecord*, vesk::ArgVector,
                                       vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLLoaderGetResponseInfo(vesk::RpcRecord*, vesk::ArgVector,
                                   vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLLoaderReadResponseBody(vesk::RpcRecord*, vesk::ArgVector,
                                    vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLLoaderFinishStreamingToFile(vesk::RpcRecord*, vesk::ArgVector,
                                         vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLLoaderClose(vesk::RpcRecord*, vesk::ArgVector, vesk::ArgVector,
                         vesk::SrpcClosure*);
void ServeURLRequestInfoCreate(vesk::RpcRecord*, vesk::ArgVector,
                               vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLRequestInfoIsURLRequestInfo(vesk::RpcRecord*, vesk::ArgVector,
                                         vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLRequestInfoSetProperty(vesk::RpcRecord*, vesk::ArgVector,
                                    vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLRequestInfoAppendDataToBody(vesk::RpcRecord*, vesk::ArgVector,
                                         vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLRequestInfoAppendFileToBody(vesk::RpcRecord*, vesk::ArgVector,
                                         vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLResponseInfoIsURLResponseInfo(vesk::RpcRecord*, vesk::ArgVector,
                                           vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLResponseInfoGetProperty(vesk::RpcRecord*, vesk::ArgVector,
                                     vesk::ArgVector, vesk::SrpcClosure*);
void ServeURLResponseInfoGetBodyAsFileRef(vesk::RpcRecord*, vesk::ArgVector,
                                          vesk::ArgVector, vesk::SrpcClosure*);

}  // namespace vesk_host

#endif  // HOST_SERVICES_URL_SERVICES_H_
