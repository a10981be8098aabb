// Fire-and-forget HTTP(S) GET: the request is written to the server and the
// connection is dropped at once; no answer is ever waited for or read.
//
// The calls it stands for on Windows (WinINet):
//   InternetOpenW(user agent, INTERNET_OPEN_TYPE_PRECONFIG)   -> kSessionFailed
//     (SendOnlySession: one per sending thread, kept for its requests)
//   InternetSetStatusCallbackW (closes the request on
//     INTERNET_STATUS_REQUEST_SENT, so the call ends once the request is out)
//   InternetSetOptionW(INTERNET_OPTION_CONNECT_TIMEOUT and
//     INTERNET_OPTION_SEND_TIMEOUT)                            -> kOptionsFailed
//   InternetOpenUrlW(url, headers, INTERNET_FLAG_RELOAD, context 1)
//     (ERROR_INTERNET_OPERATION_CANCELLED after the callback closed it is
//     the normal end)                                          -> kOpenFailed
//
// On this platform (libcurl): the proxy settings of the environment
// (http_proxy, https_proxy, no_proxy; a proxy is tunnelled through with
// CONNECT), name resolution, connection and TLS handshake within the connect
// timeout, then the request is written within the send timeout and the
// connection closed. TLS is always verified, against the system's trust
// store plus, where the development override is honoured, the certificates
// of the file named by TAVRIX_DEV_CA_FILE (added, never replacing the store).
// A session reads the trust store once (again only when TAVRIX_DEV_CA_FILE
// names another file) and resumes the TLS sessions of earlier connections,
// so that a burst of requests costs little more than their connections.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct SendOnlyRequest {
  std::string url;         // absolute http:// or https:// URL
  std::string user_agent;  // the "User-Agent" header
  // Extra header lines separated by CR LF, without CR LF after the last
  // (the system's format for added request headers); may be empty.
  std::string headers;
  uint32_t connect_timeout_ms = 0;
  uint32_t send_timeout_ms = 0;
};

enum class SendOnlyResult {
  kSent,           // the whole request was written; the connection is closed
  kSessionFailed,  // no client session could be made
  kOptionsFailed,  // the timeouts could not be set
  kOpenFailed,     // bad URL or headers, resolution, connection, TLS, write or timeout
};

// A client for many fire-and-forget requests. Each request has a
// connection of its own, closed as soon as the request is written; what
// the session keeps between them is what makes a connection cheap: the
// trust store and the TLS sessions (and name lookups) of earlier
// connections. Used by one thread at a time.
class SendOnlySession {
 public:
  SendOnlySession();
  ~SendOnlySession();
  SendOnlySession(const SendOnlySession&) = delete;
  SendOnlySession& operator=(const SendOnlySession&) = delete;

  // Sends one GET request as described above. Any result other than kSent
  // leaves the thread's last system error describing the failure
  // (ETIMEDOUT for a timeout, ECONNREFUSED and the like from the
  // connection, EPROTO for a TLS failure, EHOSTUNREACH when the name does
  // not resolve, EINVAL for a URL or header that cannot be sent).
  SendOnlyResult Send(const SendOnlyRequest& request);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// One request in a session of its own.
SendOnlyResult SendRequestAndDrop(const SendOnlyRequest& request);

}  // namespace platform
