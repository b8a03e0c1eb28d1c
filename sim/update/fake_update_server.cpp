/*
 * Runs an httplib server on the loopback address in a background thread and answers GET requests
 * for the update folder. Start binds the port and launches the thread; the handler turns each
 * request into an UpdateRequest, lets Serve choose the answer and then tells the observer. The
 * files, faults, latency and request record are shared under one mutex, so they can be changed
 * while requests are running. Stop wakes answers that are still being delayed before it shuts the
 * server down and joins the thread.
 */
#include "sim/update/fake_update_server.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "crypto/signature.h"
#include "sim/common/exclusive_port.h"

namespace orvandel::sim {

namespace {

// Used both to build BaseUrl and as the prefix Serve strips, so it needs both slashes:
// "/orvandel/version.txt" becomes "version.txt".
constexpr const char* kFolder = "/orvandel/";

const char* kErrorPage =
    "<!DOCTYPE html>\n<html>\n<head><title>404 Not Found</title></head>\n"
    "<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body>\n"
    "</html>\n";

// A plain file name of the update folder; anything with a path separator or a parent step
// is not served from the directory.
bool PlainName(const std::string& name) {
  // The name is empty when the folder itself is requested. Files held in memory are looked up
  // before this check, so it limits directory access only.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

FakeUpdateServer::FakeUpdateServer() = default;

// Destroying a std::thread that is still joinable would end the program, so the thread is joined
// here at the latest.
FakeUpdateServer::~FakeUpdateServer() { Stop(); }

Error FakeUpdateServer::Start(int port) {
  if (server_) return Error("Update-Server läuft bereits");
  server_ = std::make_unique<httplib::Server>();
  // Each kept-alive connection holds a thread; a larger pool keeps clients from waiting.
  server_->new_task_queue = [] { return new httplib::ThreadPool(8); };
  // Without SO_REUSEPORT (the library's default sets it): a second fake on the same fixed
  // port must fail to start instead of silently sharing the connections with the first.
  orvandel::sim::KeepPortExclusive(*server_);
  {
    // An earlier Stop leaves the flag set; without this reset, delayed requests after a restart
    // would get 503 at once.
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    UpdateRequest request;
    request.method = req.method;
    request.path = req.path;
    if (const auto q = req.target.find('?'); q != std::string::npos) {
      request.query = req.target.substr(q + 1);
    }
    for (const auto& [key, value] : req.headers) {
      // The server adds these itself; they were not sent.
      if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" ||
          key == "LOCAL_PORT") {
        continue;
      }
      request.headers.emplace_back(key, value);
    }
    const Answer answer = Serve(request);
    res.status = answer.status;
    res.set_content(answer.body, answer.content_type.c_str());
    std::function<void(const UpdateRequest&, int)> observer;
    {
      // The observer is copied under the lock but called outside it. It may therefore call
      // Requests or a setter, which would deadlock on the non-recursive mutex otherwise. It runs
      // on a worker thread, before the response goes out.
      std::lock_guard lock(mutex_);
      observer = observer_;
    }
    if (observer) observer(request, res.status);
  });
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  // Dropping the server after a failed bind lets Start be called again, since a non-null server_
  // counts as running.
  if (port_ <= 0) {
    server_.reset();
    return Errorf("Update-Server kann nicht auf 127.0.0.1:{} lauschen", port);
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect once the server runs.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return Error();
}

void FakeUpdateServer::Stop() {
  if (!server_) return;
  {
    // Setting the flag under the mutex ensures that a waiting Serve cannot miss the change between
    // its check and its sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  // Comes after the wake-up, because the join below waits for running handlers, which could
  // otherwise sit out their full latency.
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

std::string FakeUpdateServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + kFolder;
}

void FakeUpdateServer::SetFile(const std::string& name, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_[name] = std::move(bytes);
}

void FakeUpdateServer::RemoveFile(const std::string& name) {
  std::lock_guard lock(mutex_);
  files_.erase(name);
}

void FakeUpdateServer::ServeDirectory(std::string directory) {
  std::lock_guard lock(mutex_);
  directory_ = std::move(directory);
}

Error FakeUpdateServer::Publish(const std::string& version, const std::string& asset_name,
                                std::string bytes, const std::string& secret_key) {
  // Signing comes before any change, so a failure leaves the files already published as they were.
  signature::Base64Text sig = signature::SignRelease(version, asset_name, bytes, secret_key);
  if (sig.error) return sig.error;
  // One lock covers all three entries, so no single request is answered from a half-published
  // release.
  std::lock_guard lock(mutex_);
  files_["version.txt"] = version;
  files_[asset_name + ".sig"] = std::move(sig.text);
  files_[asset_name] = std::move(bytes);
  return Error();
}

void FakeUpdateServer::SetFaults(const UpdateFaults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

void FakeUpdateServer::SetLatency(int ms) {
  std::lock_guard lock(mutex_);
  latency_ms_ = ms;
}

void FakeUpdateServer::SetObserver(std::function<void(const UpdateRequest&, int)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<UpdateRequest> FakeUpdateServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeUpdateServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

FakeUpdateServer::Answer FakeUpdateServer::Serve(const UpdateRequest& request) {
  std::unique_lock lock(mutex_);
  // Recorded before the delay, so a request cut short by Stop still appears in Requests.
  requests_.push_back(request);
  const std::string& path = request.path;

  Answer answer;
  // The wait releases the mutex, so other requests and setters go on meanwhile. Faults set during
  // the delay still apply to this answer.
  if (latency_ms_ > 0 && stop_signal_.wait_for(lock, std::chrono::milliseconds(latency_ms_),
                                               [this] { return stopping_; })) {
    answer.status = 503;
    return answer;
  }
  // From here on, an early return yields the 404 page, because the status of a new Answer is 404.
  answer.body = kErrorPage;
  answer.content_type = "text/html";
  const std::string folder = kFolder;
  if (!path.starts_with(folder)) return answer;
  const std::string name = path.substr(folder.size());
  if (name == "version.txt" && faults_.html_version) return answer;
  const bool is_signature = name.size() > 4 && name.ends_with(".sig");
  if (is_signature && faults_.missing_signature) return answer;

  std::string body;
  if (auto it = files_.find(name); it != files_.end()) {
    body = it->second;
  } else if (!directory_.empty() && PlainName(name)) {
    std::ifstream in(directory_ + "/" + name, std::ios::binary);
    if (!in) return answer;
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    return answer;
  }
  answer.status = 200;
  answer.body = std::move(body);
  answer.content_type = "application/octet-stream";
  if (name == "version.txt" || is_signature) answer.content_type = "text/plain";
  if (name == "version.txt" && faults_.version_line_break) answer.body += "\n";

  // The executable is whatever is neither the version text nor a signature.
  if (faults_.tampered_body && name != "version.txt" && !is_signature && !answer.body.empty()) {
    // Flips the lowest bit of the middle byte, index 2 of 5, so the length stays the same. Only
    // the copy for this answer changes, not the stored file.
    answer.body[answer.body.size() / 2] ^= 0x01;
  }
  return answer;
}

}  // namespace orvandel::sim
