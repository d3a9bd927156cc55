// local_service: the local service as a GoogleTest fixture.
//
// A LocalService owns one child process running tools/local_service on a free port of
// 127.0.0.1 (found through TUNORA_SOURCE_DIR, else the source tree this was built
// from). The constructor waits for the child's "listening on URL" line; with TLS it
// first makes a self-signed certificate for 127.0.0.1 and localhost in a private
// temporary directory. The destructor stops and reaps the child and removes that
// directory. Control calls go over libcurl and return the service's JSON as text.
//
// Not copyable, not movable. The child also ends by itself when this process ends
// without running the destructor (crash, time-out kill).
#pragma once

#include <string>
#include <sys/types.h>

struct LocalServiceReply {
    long status = 0;      // HTTP status, 0 when the transfer failed
    std::string body;     // answer body
    std::string headers;  // header lines of the answer, as received
    std::string error;    // libcurl's text when status is 0
};

class LocalService {
public:
    explicit LocalService(bool tls = false);
    ~LocalService();
    LocalService(const LocalService &) = delete;
    LocalService &operator=(const LocalService &) = delete;

    // True when the service started; otherwise error() says why.
    bool ok() const { return !url_.empty(); }
    const std::string &error() const { return error_; }
    // Origin such as "http://127.0.0.1:41234" (no trailing slash); empty on failure.
    const std::string &url() const { return url_; }
    // PEM file a client must trust for the TLS service; empty without TLS.
    const std::string &cert_file() const { return cert_file_; }
    pid_t pid() const { return pid_; }

    // One request to the service (body sent as JSON when not empty; bearer token when
    // not empty; no redirect followed), trusting the service's own certificate.
    LocalServiceReply request(const std::string &method, const std::string &path,
                              const std::string &body = "", const std::string &token = "") const;
    // A fresh bearer token for user/password; empty when the sign-in fails.
    std::string token(const std::string &user = "demo", const std::string &password = "demo") const;
    // Replaces the fault rules with json_text (a JSON list of rule objects).
    bool faults(const std::string &json_text) const;
    // Clears the fault rules and the request log.
    bool reset() const;
    // JSON list of the requests seen since the last reset: {method, path, headers, time, body,
    // status, answer} (answer: the JSON text of the reply, null for the sign-in calls).
    std::string requests_json() const;
    // JSON object describing every audio fixture (id -> figures).
    std::string media_json() const;

private:
    void start(bool tls);
    void stop();

    pid_t pid_ = -1;
    int life_fd_ = -1;  // write end of the child's stdin; closing it ends the child
    std::string url_;
    std::string cert_file_;
    std::string tmp_dir_;
    std::string error_;
};
