// A fake update server: plain HTTP on 127.0.0.1 serving the update folder "/orvandel/"
// ("version.txt", the executable and its signature) from memory or from a directory, with
// faults on demand and a record of the requests it received.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"

namespace httplib {
class Server;
}

namespace orvandel::sim {

/// Faults the server can be told to show.
struct UpdateFaults {
  bool missing_signature = false;   ///< "<asset>.sig" answers 404
  bool tampered_body = false;       ///< the executable is served with one byte changed
  bool html_version = false;        ///< "version.txt" answers an HTML error page (404)
  bool version_line_break = false;  ///< "version.txt" is served with "\n" after the text
};

/// One request as the server received it.
struct UpdateRequest {
  std::string method;
  std::string path;
  std::string query;                                         ///< raw text after "?"
  std::vector<std::pair<std::string, std::string>> headers;  ///< in the order received
};

class FakeUpdateServer {
 public:
  FakeUpdateServer();
  ~FakeUpdateServer();
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  /// Starts listening on 127.0.0.1 (port 0: an ephemeral port) and serving in the background.
  Error Start(int port = 0);
  /// Stops serving and joins the server thread; the address stays known, so requests to it
  /// now fail as they do when the server is down.
  void Stop();

  int Port() const { return port_; }
  /// "http://127.0.0.1:PORT/orvandel/", the value for the update base address.
  std::string BaseUrl() const;

  /// Serves a file of the update folder from memory (takes precedence over the directory).
  void SetFile(const std::string& name, std::string bytes);
  /// Stops serving a file from memory.
  void RemoveFile(const std::string& name);
  /// Serves files not held in memory from this directory (empty: none).
  void ServeDirectory(std::string directory);
  /// Publishes a release: "version.txt", the executable and "<asset>.sig", the signature of
  /// the release statement of this version, asset name and bytes by the given secret key
  /// (base64).
  Error Publish(const std::string& version, const std::string& asset_name, std::string bytes,
                const std::string& secret_key);

  void SetFaults(const UpdateFaults& faults);
  /// Every request waits this long before it is answered (cut short by Stop).
  void SetLatency(int ms);
  /// Sees every request with the status of its answer.
  void SetObserver(std::function<void(const UpdateRequest&, int status)> observer);
  /// The requests received so far, in order.
  std::vector<UpdateRequest> Requests() const;
  void ClearRequests();

 private:
  struct Answer {
    int status = 404;
    std::string body;
    std::string content_type = "application/octet-stream";
  };
  Answer Serve(const UpdateRequest& request);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::string directory_;
  UpdateFaults faults_;
  std::vector<UpdateRequest> requests_;
  int latency_ms_ = 0;
  bool stopping_ = false;
  std::condition_variable stop_signal_;
  std::function<void(const UpdateRequest&, int)> observer_;
};

}  // namespace orvandel::sim
