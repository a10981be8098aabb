// tavrix-dev-cdn: a loopback HTTPS server that stands in for every
// endpoint of the installer (download CDN, statistics, installation report,
// ...) in the demo and the end-to-end tests. See kUsage.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file_util.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/time.h"
#include "crash_reports.h"
#include "platform/process.h"
#include "slides.h"
#include "stub_archives.h"

namespace {

// Printed by --help and followed by the list of built-in archives; it is the reference for SPEC
// syntax and the option defaults.
constexpr char kUsage[] =
    "usage: tavrix-dev-cdn [OPTION...]\n"
    "       tavrix-dev-cdn --make-archives DIR\n"
    "\n"
    "A loopback HTTPS server (127.0.0.1) with its own TEST-ONLY CA that stands in\n"
    "for the installer's endpoints. It serves signed, trust-listed stub setup\n"
    "archives at the brand's setup URLs, answers statistics and report requests,\n"
    "injects faults on demand, records every request and prints a summary when it\n"
    "stops (Ctrl-C or SIGTERM).\n"
    "\n"
    "One step to use it: start it, then export the lines it prints (or source the\n"
    "--env-file) and run the installer:\n"
    "\n"
    "  build/bin/tavrix-dev-cdn --env-file /tmp/cdn.env &\n"
    "  . /tmp/cdn.env && build/bin/tavrix-lite-installer --silent\n"
    "\n"
    "The lines are: TAVRIX_DEV_CA_FILE (this server's CA), TAVRIX_DEV_ORIGIN_*\n"
    "(every endpoint origin, each under its own path prefix here: /download,\n"
    "/stats, /report, /api, /ntp, /legal, /crash, /site) and TAVRIX_PE_RUNNER (the\n"
    "stub setup program beside this one, which runs the archives).\n"
    "\n"
    "Options:\n"
    "  --setup SPEC        how every setup archive URL (/download/.../browser-setup.arc)\n"
    "                      is answered; default \"success\"\n"
    "  --route PATH=SPEC   how requests to PATH (exact, without the query) are\n"
    "                      answered; repeatable; wins over --setup\n"
    "  --port N            port to listen on (default 0: any free port)\n"
    "  --work-dir DIR      CA, archives and logs (default $TMPDIR/tavrix-dev-cdn)\n"
    "  --archives DIR      where the archives are kept (default WORK-DIR/archives);\n"
    "                      built there unless a complete set is present\n"
    "  --keys DIR          the TEST-ONLY keys (default: resources/keys of the source\n"
    "                      tree, found upward from this program)\n"
    "  --slides DIR        the background slides (default: tools/tavrix-dev-cdn/slides\n"
    "                      of the source tree, found upward from this program)\n"
    "  --env-file FILE     write the export lines to FILE once listening\n"
    "  --requests FILE     append every request to FILE as one JSON line\n"
    "  --quiet             no line per request\n"
    "  --make-archives DIR build the archives into DIR, list them and exit\n"
    "  --help              this text\n"
    "\n"
    "SPEC is a comma-separated list of: an archive name (below) or a file path;\n"
    "status=N (answer N with a short text); drop-after=N (close the connection\n"
    "after N body bytes); bytes-per-second=N (a slow answer); padding=N (the\n"
    "built-in archive made again, signed, with N more bytes in a resource, e.g.\n"
    "a 256 MB setup for measuring; kept in the archives folder). Examples:\n"
    "  --setup status=404     every setup URL 404s\n"
    "  --setup tampered       an archive that fails verification\n"
    "  --route /download/browser/tavrix/x64/browser-setup.arc=status=500\n"
    "  --setup success,bytes-per-second=200000\n"
    "  --setup success,padding=268435456,bytes-per-second=50000000\n"
    "\n"
    "Requests to /stats/ and /report/ are answered 200. The side downloads are\n"
    "answered with TEST-ONLY bytes: the variations and AB-test seeds\n"
    "(/api/content/get/experiments/browser.proto, /api/ab/get, with X-Seed-Signature,\n"
    "Last-Modified and X-Country), the server configuration bundle\n"
    "(/api/configs/all_zip) and wallpaper bundles (/download/wallpapers/...). The\n"
    "progress screen's background slides are served at every slide folder under\n"
    "/download/browser/installer/ as x2/02.png, x2/03.png, ... (the dark set for a\n"
    "folder under .../dark/, else the light set; slides drawn for this repository).\n"
    "Any other path without a route 404s. Every request is recorded.\n"
    "\n"
    "Crash reports (POST /crash/submit, gzip multipart/form-data) are stored as\n"
    "WORK-DIR/crash-reports/<report id>.dmp and listed in the summary.\n"
    "\n"
    "Exit status: 0 after a clean stop, 2 on bad usage or when the server cannot\n"
    "be set up (one line on standard error).\n";

// The only non-zero exit status, used for bad arguments and for every setup failure, including
// TLS, binding and the env file.
constexpr int kExitUsage = 2;

// Set by SIGINT and SIGTERM; the handler only stores this flag, a watcher thread in Run turns it
// into server.stop(), and content providers read it to end slow answers.
std::atomic<bool> g_stop{false};
extern "C" void OnStopSignal(int) { g_stop.store(true); }

// How one URL is answered, parsed from a SPEC: with an empty archive only the status and a short
// text are sent; otherwise the archive's bytes are sent, optionally cut off or throttled.
struct Answer {
  int status = 200;
  std::string archive;  // a built-in name or a file
  // Unset sends the whole body; 0 closes the connection before any body byte.
  std::optional<uint64_t> drop_after;
  uint64_t bytes_per_second = 0;
  uint64_t padding = 0;  // bytes added to a built-in archive
};

// Tokens are read left to right, and a later token of the same kind wins. Empty tokens are
// skipped, and any token without a known prefix is taken as the archive. Example:
// "success,bytes-per-second=200000" gives status 200, archive "success" and rate 200000, while
// "status=404" gives an Answer with no archive.
std::optional<Answer> ParseSpec(const std::string& spec, std::string* error) {
  Answer answer;
  for (const std::string& token : base::SplitString(spec, ',')) {
    // Parses the text after the prefix as a signed 64-bit integer and rejects negatives, so
    // "drop-after=-1" fails instead of becoming a huge unsigned value.
    auto number = [&](std::string_view prefix) -> std::optional<uint64_t> {
      std::optional<int64_t> value = base::StringToInt64(std::string_view(token).substr(prefix.size()));
      if (!value || *value < 0) return std::nullopt;
      return static_cast<uint64_t>(*value);
    };
    if (base::StartsWith(token, "status=")) {
      std::optional<uint64_t> status = number("status=");
      // Only 100 to 599 is accepted, the range of HTTP status codes.
      if (!status || *status < 100 || *status > 599) {
        *error = "bad status in \"" + spec + "\"";
        return std::nullopt;
      }
      answer.status = static_cast<int>(*status);
    } else if (base::StartsWith(token, "drop-after=")) {
      answer.drop_after = number("drop-after=");
      if (!answer.drop_after) {
        *error = "bad drop-after in \"" + spec + "\"";
        return std::nullopt;
      }
    } else if (base::StartsWith(token, "bytes-per-second=")) {
      std::optional<uint64_t> rate = number("bytes-per-second=");
      // Zero is refused because 0 already means unthrottled in Answer.
      if (!rate || *rate == 0) {
        *error = "bad bytes-per-second in \"" + spec + "\"";
        return std::nullopt;
      }
      answer.bytes_per_second = *rate;
    } else if (base::StartsWith(token, "padding=")) {
      std::optional<uint64_t> padding = number("padding=");
      // Zero is refused because a padding of 0 means no padded archive in LoadContent.
      if (!padding || *padding == 0) {
        *error = "bad padding in \"" + spec + "\"";
        return std::nullopt;
      }
      answer.padding = *padding;
    } else if (!token.empty()) {
      answer.archive = token;
    }
  }
  return answer;
}

// Command-line settings; an empty path means main picks the default, and every path given is made
// absolute while parsing.
struct Options {
  std::string setup = "success";
  std::vector<std::pair<std::string, std::string>> routes;
  int port = 0;
  base::FilePath work_dir;
  base::FilePath archives_dir;
  base::FilePath keys_dir;
  base::FilePath slides_dir;
  base::FilePath env_file;
  base::FilePath requests_file;
  base::FilePath make_archives;
  bool quiet = false;
  bool help = false;
};

// Stops at the first bad argument with a one-line message in error, leaving later arguments
// unread; a repeated single-valued option keeps its last value, while --route appends.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and advances i so the loop skips it; an option
    // at the end of argv is an error.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--quiet") {
      options->quiet = true;
    } else if (arg == "--setup") {
      if (!value(&options->setup)) return false;
    } else if (arg == "--route") {
      if (!value(&text)) return false;
      size_t eq = text.find('=');
      // Splits at the first '=', so "/a/b=status=500" gives path "/a/b" and spec "status=500"; the
      // path must start with '/' and be non-empty.
      if (eq == std::string::npos || eq == 0 || text[0] != '/') {
        *error = "--route needs /PATH=SPEC, got \"" + text + "\"";
        return false;
      }
      options->routes.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    } else if (arg == "--port") {
      if (!value(&text)) return false;
      std::optional<int64_t> port = base::StringToInt64(text);
      // 0 is allowed and means any free port.
      if (!port || *port < 0 || *port > 65535) {
        *error = "bad --port " + text;
        return false;
      }
      options->port = static_cast<int>(*port);
    } else if (arg == "--work-dir" || arg == "--archives" || arg == "--keys" || arg == "--slides" ||
               arg == "--env-file" || arg == "--requests" || arg == "--make-archives") {
      if (!value(&text)) return false;
      // Relative paths are resolved once here, against the current directory.
      base::FilePath path = std::filesystem::absolute(base::FilePath(text));
      if (arg == "--work-dir") options->work_dir = path;
      if (arg == "--archives") options->archives_dir = path;
      if (arg == "--keys") options->keys_dir = path;
      if (arg == "--slides") options->slides_dir = path;
      if (arg == "--env-file") options->env_file = path;
      if (arg == "--requests") options->requests_file = path;
      if (arg == "--make-archives") options->make_archives = path;
    } else {
      *error = "unknown argument \"" + arg + "\" (see --help)";
      return false;
    }
  }
  return true;
}

// The TLS material: a TEST-ONLY CA made here and a certificate it issued
// for 127.0.0.1 and localhost.
bool MakeServerPki(const base::FilePath& dir, std::string* error) {
  // The extension file, the keys and the certificates all go into dir, and every openssl run is
  // given the one openssl.log there.
  const base::FilePath log = dir / "openssl.log";
  if (!base::WriteFileAtomically(dir / "server.ext",
                                 "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                 "basicConstraints=CA:FALSE\n"
                                 "keyUsage=critical,digitalSignature\n"
                                 "extendedKeyUsage=serverAuth\n")) {
    *error = "cannot write " + (dir / "server.ext").string();
    return false;
  }
  return dev_cdn::RunTool({"openssl",
                           "req",
                           "-x509",
                           "-newkey",
                           "ec",
                           "-pkeyopt",
                           "ec_paramgen_curve:P-256",
                           "-nodes",
                           "-keyout",
                           "ca.key",
                           "-out",
                           "ca.pem",
                           "-days",
                           "30",
                           "-subj",
                           "/CN=Tavrix TEST-ONLY dev CDN CA",
                           "-addext",
                           "basicConstraints=critical,CA:TRUE",
                           "-addext",
                           "keyUsage=critical,keyCertSign,cRLSign"},
                          dir, log, error) &&
         dev_cdn::RunTool({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                           "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
                          dir, log, error) &&
         dev_cdn::RunTool({"openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                           "-CAcreateserial", "-days", "30", "-sha256", "-extfile", "server.ext", "-out", "server.pem"},
                          dir, log, error);
}

// The endpoint a path belongs to (its first segment).
std::string EndpointOf(const std::string& path) {
  // Takes the text between the first and second '/': "/download/a/b" gives "download", "/stats"
  // gives "stats", and an unknown first segment such as "/foo/x" gives "-".
  size_t end = path.find('/', 1);
  std::string first = path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  for (const char* known : {"download", "stats", "report", "api", "ntp", "legal", "crash", "site"}) {
    if (first == known) return first;
  }
  return "-";
}

// Matches any depth under /download/ that ends in browser-setup.arc; such paths are answered by
// --setup unless an exact --route exists.
bool IsSetupArchivePath(const std::string& path) {
  return base::StartsWith(path, "/download/") && base::EndsWith(path, "/browser-setup.arc");
}

// One row of the summary table; index counts requests from 1 in the order the logger saw them.
struct Recorded {
  int index = 0;
  std::string method;
  std::string target;
  std::string endpoint;
  int status = 0;
  std::string range;
};

// Holds the parsed answers and loaded archive bytes, serves them over HTTPS and records every
// request. Configure must finish before Run, because handlers read setup_, routes_ and contents_
// from server threads without locking. Only recorded_ is guarded by lock_, and crash_reports_ has
// its own lock.
class DevCdn {
 public:
  // Crash reports go to a crash-reports folder beside the pki folder, which main places under the
  // work directory.
  DevCdn(Options options, base::FilePath archives_dir, base::FilePath pki_dir)
      : options_(std::move(options)),
        archives_dir_(std::move(archives_dir)),
        pki_dir_(std::move(pki_dir)),
        crash_reports_(pki_dir_.parent_path() / "crash-reports") {}

  // The setup spec is parsed and loaded first, then every route; the first bad spec or missing
  // archive stops here with its message in error. A path given twice in --route keeps the later
  // answer.
  bool Configure(std::string* error) {
    std::optional<Answer> setup = ParseSpec(options_.setup, error);
    if (!setup || !LoadContent(&*setup, error)) return false;
    setup_ = *setup;
    for (const auto& [path, spec] : options_.routes) {
      std::optional<Answer> answer = ParseSpec(spec, error);
      if (!answer || !LoadContent(&*answer, error)) return false;
      routes_[path] = *answer;
    }
    return true;
  }

  // Returns kExitUsage when TLS, binding or writing the env file fails, else 0 after the server
  // stops.
  int Run() {
    httplib::SSLServer server((pki_dir_ / "server.pem").c_str(), (pki_dir_ / "server.key").c_str());
    if (!server.is_valid()) {
      std::fprintf(stderr, "tavrix-dev-cdn: cannot set up TLS with %s\n", (pki_dir_ / "server.pem").c_str());
      return kExitUsage;
    }
    // A send that stalls for 30 seconds is abandoned, bounding how long a stuck client holds a
    // worker.
    server.set_write_timeout(30, 0);
    // GET, POST and PUT on any path all go to Handle; requests with other methods are not routed
    // here.
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    // The logger runs once per answered request, after the handler, so Record sees the final
    // status.
    server.set_logger(
        [this](const httplib::Request& request, const httplib::Response& response) { Record(request, response); });
    // With port 0 the system picks a free port and bind_to_any_port returns it; a fixed port gives
    // the option's value, or -1 when binding fails.
    int port = options_.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                  : (server.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
    if (port <= 0) {
      std::fprintf(stderr, "tavrix-dev-cdn: cannot listen on 127.0.0.1:%d\n", options_.port);
      return kExitUsage;
    }
    // Built from the bound port, so the env lines printed and written carry the real port even
    // when the system chose it.
    origin_ = "https://127.0.0.1:" + std::to_string(port);
    const std::string env = EnvLines();
    if (!options_.env_file.empty() && !base::WriteFileAtomically(options_.env_file, env)) {
      std::fprintf(stderr, "tavrix-dev-cdn: cannot write %s\n", options_.env_file.c_str());
      return kExitUsage;
    }
    std::printf("tavrix-dev-cdn: listening on %s (setup archives: %s)\n", origin_.c_str(), options_.setup.c_str());
    if (!options_.slides_dir.empty())
      std::printf("tavrix-dev-cdn: background slides from %s\n", options_.slides_dir.c_str());
    std::printf("Point the installer at it:\n%s", env.c_str());
    std::fflush(stdout);

    // The signal handler only sets g_stop; the watcher polls it every 50 ms and calls
    // server.stop() from an ordinary thread, which makes listen_after_bind return.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::thread watcher([&server] {
      while (!g_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      server.stop();
    });
    server.listen_after_bind();
    // Set after listen returns for any reason, so the watcher loop ends and join does not wait
    // forever.
    g_stop.store(true);
    watcher.join();
    PrintSummary();
    return 0;
  }

 private:
  // Turns an answer's archive into bytes in contents_, so Handle can find them later with at(). A
  // name without '/' is a built-in archive at archives_dir_/<name>.arc, so "tampered" gives
  // archives_dir_/tampered.arc; anything with '/' is a file path. Bytes are cached under that
  // string, so an archive named in several specs is read once.
  bool LoadContent(Answer* answer, std::string* error) {
    if (answer->archive.empty()) return true;
    if (answer->padding > 0) {
      if (answer->archive.find('/') != std::string::npos) {
        *error = "padding=N pads a built-in archive, not the file \"" + answer->archive + "\"";
        return false;
      }
      std::optional<base::FilePath> padded =
          dev_cdn::BuildPaddedArchive(archives_dir_, answer->archive, answer->padding, error);
      if (!padded) return false;
      // From here the answer names the padded file, so both the cache key and the file read use
      // that path, not the built-in name.
      answer->archive = padded->string();  // served as that file from here on
    }
    if (contents_.count(answer->archive)) return true;
    base::FilePath file = answer->archive.find('/') == std::string::npos ? archives_dir_ / (answer->archive + ".arc")
                                                                         : base::FilePath(answer->archive);
    std::string bytes;
    if (!base::ReadFileToString(file, &bytes)) {
      *error = "no archive \"" + answer->archive + "\" (" + file.string() + "); see --help for the names";
      return false;
    }
    contents_[answer->archive] = std::make_shared<const std::string>(std::move(bytes));
    return true;
  }

  std::string EnvLines() const {
    std::string lines = "export TAVRIX_DEV_CA_FILE=" + (pki_dir_ / "ca.pem").string() + "\n";
    // One line per endpoint origin, each the server origin plus its path prefix; API and
    // API_REGIONAL share /api.
    for (const auto& [name, prefix] : std::vector<std::pair<const char*, const char*>>{{"DOWNLOAD", "/download"},
                                                                                       {"LEGAL", "/legal"},
                                                                                       {"API", "/api"},
                                                                                       {"API_REGIONAL", "/api"},
                                                                                       {"NTP", "/ntp"},
                                                                                       {"STATS", "/stats"},
                                                                                       {"REPORT", "/report"},
                                                                                       {"CRASH", "/crash"},
                                                                                       {"SITE", "/site"}}) {
      lines += std::string("export TAVRIX_DEV_ORIGIN_") + name + "=" + origin_ + prefix + "\n";
    }
    // The stub setup program is looked for beside this executable; when it is absent, no
    // TAVRIX_PE_RUNNER line is written.
    const base::FilePath stub = platform::GetOwnExecutablePath().parent_path() / "tavrix-stub-setup";
    if (base::PathExists(stub)) lines += "export TAVRIX_PE_RUNNER=" + stub.string() + "\n";
    return lines;
  }

  // The order decides which answer wins: an exact route, then the setup spec for setup archive
  // paths, then the fixed /stats/ and /report/ replies, crash uploads, side data, slides and
  // finally 404. So a route for a /stats/ path overrides the plain 200.
  void Handle(const httplib::Request& request, httplib::Response& response) {
    const Answer* answer = nullptr;
    auto route = routes_.find(request.path);
    if (route != routes_.end()) {
      answer = &route->second;
    } else if (IsSetupArchivePath(request.path)) {
      answer = &setup_;
    } else if (base::StartsWith(request.path, "/stats/") || base::StartsWith(request.path, "/report/")) {
      response.status = 200;
      response.set_content("ok", "text/plain");
      return;
    } else if (request.path == "/crash/submit" && request.method == "POST") {
      std::string text;
      std::vector<upload_file_minicrashpad::MultipartPart> parts;
      // Form parts that httplib already parsed are passed on, and a part with a filename counts as
      // a file part; when there are none, Receive parses request.body itself.
      for (const auto& [name, file] : request.files)
        parts.push_back({file.name, !file.filename.empty(), file.filename, file.content_type, file.content});
      response.status =
          crash_reports_.Receive(std::move(parts), request.get_header_value("Content-Type"), request.body, &text);
      response.set_content(text, "text/plain");
      return;
    } else if (AnswerSideData(request.path, response)) {
      return;
    } else if (AnswerSlide(request.path, response)) {
      return;
    } else {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    // A non-200 status or an answer without an archive sends only "status N": "status=500,success"
    // never sends the archive, and "status=200" alone answers with the text "status 200".
    if (answer->status != 200 || answer->archive.empty()) {
      response.status = answer->status;
      response.set_content("status " + std::to_string(answer->status), "text/plain");
      return;
    }
    // The shared_ptr keeps the bytes alive for the content provider below, which runs after Handle
    // has returned.
    std::shared_ptr<const std::string> content = contents_.at(answer->archive);
    if (!answer->drop_after && answer->bytes_per_second == 0) {
      response.set_content(*content, "application/octet-stream");
      return;
    }
    const std::optional<uint64_t> drop_after = answer->drop_after;
    const uint64_t rate = answer->bytes_per_second;
    // httplib calls the provider repeatedly with the next offset; sent counts the bytes this
    // response has written, so drop-after counts from the start of the body.
    response.set_content_provider(
        content->size(), "application/octet-stream",
        [content, drop_after, rate, sent = uint64_t{0}](size_t offset, size_t length, httplib::DataSink& sink) mutable {
          // Stopping here keeps a slow answer from holding the server open after Ctrl-C.
          if (g_stop.load()) return false;
          size_t chunk = length;
          // Each call writes at most rate/10 bytes and then sleeps 100 ms, about rate bytes per
          // second: 200000 gives 20000-byte chunks ten times a second. A rate under 10 still sends
          // 1 byte per call, about 10 bytes per second.
          if (rate > 0) chunk = std::min<size_t>(chunk, std::max<uint64_t>(1, rate / 10));
          if (drop_after) {
            // With drop-after=1000 at 200000 bytes per second, the first call writes min(20000,
            // 1000) = 1000 bytes, and the next finds sent = 1000 and ends.
            if (sent >= *drop_after) return false;  // the connection closes mid-body
            chunk = std::min<size_t>(chunk, *drop_after - sent);
          }
          if (!sink.write(content->data() + offset, chunk)) return false;
          sent += chunk;
          if (rate > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return true;
        });
  }

  // The side downloads of an installation: the variations and AB-test
  // seeds (with the signature, date and country headers the seed file
  // keeps), the server configuration bundle and the preloaded wallpaper
  // bundle. Fixed TEST-ONLY bytes; false for any other path.
  static bool AnswerSideData(const std::string& path, httplib::Response& response) {
    // Both seed paths get the same fixed header set and differ only in the signature value and the
    // body text.
    if (path == "/api/content/get/experiments/browser.proto" || path == "/api/ab/get") {
      const bool abt = path == "/api/ab/get";
      response.status = 200;
      response.set_header("X-Seed-Signature",
                          abt ? "dGVzdC1vbmx5LWFidC1zaWduYXR1cmU=" : "dGVzdC1vbmx5LXNpZ25hdHVyZQ==");
      response.set_header("Last-Modified", "Sat, 12 Dec 2026 10:00:00 GMT");
      response.set_header("X-Country", "nl");
      response.set_content(abt ? "TEST-ONLY ab-test seed" : "TEST-ONLY variations seed", "application/octet-stream");
      return true;
    }
    // The configuration bundle and every wallpaper path get the same empty archive.
    if (path == "/api/configs/all_zip" || base::StartsWith(path, "/download/wallpapers/")) {
      // An empty zip archive: the end-of-central-directory record alone.
      static const std::string kEmptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
      response.status = 200;
      response.set_content(kEmptyZip, "application/zip");
      return true;
    }
    return false;
  }

  // A background slide picture; false when the path names none.
  bool AnswerSlide(const std::string& path, httplib::Response& response) const {
    // An empty path from SlideFileFor, or a file that cannot be read, returns false so Handle goes
    // on to its 404.
    const base::FilePath file = dev_cdn::SlideFileFor(options_.slides_dir, path);
    std::string bytes;
    if (file.empty() || !base::ReadFileToString(file, &bytes)) return false;
    response.status = 200;
    response.set_content(std::move(bytes), "image/png");
    return true;
  }

  // Called through httplib's logger for each answered request, possibly from several server
  // threads at once.
  void Record(const httplib::Request& request, const httplib::Response& response) {
    std::string target = request.path;
    if (!request.params.empty()) {
      // The query as sent: the raw target keeps its bytes.
      size_t question = request.target.find('?');
      if (question != std::string::npos) target += request.target.substr(question);
    }
    // Held for numbering, appending and rewriting the requests file, so every index is unique and
    // no line is lost when calls run at once.
    std::lock_guard<std::mutex> hold(lock_);
    Recorded recorded{
        static_cast<int>(recorded_.size()) + 1, request.method, target, EndpointOf(request.path), response.status,
        request.get_header_value("Range")};
    recorded_.push_back(recorded);
    if (!options_.requests_file.empty()) {
      base::Json line = {{"index", recorded.index},
                         {"time", base::Time::Now().ToUnixMicroseconds()},
                         {"method", request.method},
                         {"target", target},
                         {"path", request.path},
                         {"endpoint", recorded.endpoint},
                         {"status", response.status},
                         {"range", recorded.range},
                         {"user_agent", request.get_header_value("User-Agent")},
                         {"body_size", request.body.size()},
                         {"body", request.body.size() <= 4096 ? request.body : request.body.substr(0, 4096)}};
      // The requests file is read whole, the line appended and the file written back atomically;
      // when it cannot be read, all stays empty and the file starts anew. Bodies over 4096 bytes
      // are cut to their first 4096, while body_size keeps the full size.
      std::string all;
      base::ReadFileToString(options_.requests_file, &all);
      all += base::WriteJson(line) + "\n";
      base::WriteFileAtomically(options_.requests_file, all);
    }
    if (!options_.quiet) {
      std::printf("tavrix-dev-cdn: %s %s -> %d\n", request.method.c_str(), target.c_str(), response.status);
      std::fflush(stdout);
    }
  }

  // Crash reports are listed first, then every recorded request in arrival order, with the Range
  // header in brackets when one was sent.
  void PrintSummary() {
    crash_reports_.PrintSummary();
    std::lock_guard<std::mutex> hold(lock_);
    std::printf("\n== tavrix-dev-cdn: %zu request(s) received\n", recorded_.size());
    std::printf("%4s  %-6s %6s  %-9s %s\n", "#", "method", "status", "endpoint", "target");
    for (const Recorded& r : recorded_) {
      std::string target = r.target;
      // A target over 150 characters is cut to 147 plus "...", so each row shows at most 150
      // characters of target.
      if (target.size() > 150) target = target.substr(0, 147) + "...";
      std::printf("%4d  %-6s %6d  %-9s %s%s\n", r.index, r.method.c_str(), r.status, r.endpoint.c_str(), target.c_str(),
                  r.range.empty() ? "" : (" [" + r.range + "]").c_str());
    }
    std::fflush(stdout);
  }

  Options options_;
  base::FilePath archives_dir_;
  base::FilePath pki_dir_;
  std::string origin_;
  Answer setup_;
  std::map<std::string, Answer> routes_;
  // Archive bytes keyed by built-in name or file path; written only during Configure.
  std::map<std::string, std::shared_ptr<const std::string>> contents_;
  dev_cdn::CrashReports crash_reports_;
  // Guards recorded_ and the requests file against concurrent Record calls and the final summary.
  std::mutex lock_;
  std::vector<Recorded> recorded_;
};

// TMPDIR is used only when it is an absolute path; otherwise /tmp.
base::FilePath DefaultWorkDir() {
  const char* tmp = std::getenv("TMPDIR");
  base::FilePath base = (tmp && *tmp == '/') ? base::FilePath(tmp) : base::FilePath("/tmp");
  return base / "tavrix-dev-cdn";
}

}  // namespace

// Steps run in order: options, --help, keys, then either --make-archives (build, list, exit) or
// the server: slides, work folders, TLS material, archives, Configure and Run. Every failure
// prints one line and exits with kExitUsage.
int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "tavrix-dev-cdn: %s\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    std::printf("\nArchives:\n");
    for (const dev_cdn::ArchiveSpec& spec : dev_cdn::BuiltInArchives())
      std::printf("  %-13s %s\n", spec.name.c_str(), spec.description.c_str());
    return 0;
  }
  // The keys folder must hold TEST-ONLY-codesign-root.pem; both --make-archives and serving need
  // it.
  base::FilePath keys = options.keys_dir.empty() ? dev_cdn::FindKeysDir() : options.keys_dir;
  if (keys.empty() || !base::PathExists(keys / "TEST-ONLY-codesign-root.pem")) {
    std::fprintf(stderr, "tavrix-dev-cdn: no TEST-ONLY keys found (give --keys DIR: resources/keys)\n");
    return kExitUsage;
  }
  if (!options.make_archives.empty()) {
    if (!dev_cdn::BuildArchives(keys, options.make_archives, &error)) {
      std::fprintf(stderr, "tavrix-dev-cdn: %s\n", error.c_str());
      return kExitUsage;
    }
    for (const dev_cdn::ArchiveSpec& spec : dev_cdn::BuiltInArchives())
      std::printf("%s\n", (options.make_archives / (spec.name + ".arc")).c_str());
    return 0;
  }

  // A slides folder, given or found, must contain light/; when none is found, slides_dir stays
  // empty and no slides line is printed.
  if (options.slides_dir.empty()) options.slides_dir = dev_cdn::FindSlidesDir();
  if (!options.slides_dir.empty() && !base::PathExists(options.slides_dir / "light")) {
    std::fprintf(stderr, "tavrix-dev-cdn: no slides in %s (it needs light/ and dark/)\n", options.slides_dir.c_str());
    return kExitUsage;
  }
  base::FilePath work = options.work_dir.empty() ? DefaultWorkDir() : options.work_dir;
  base::FilePath archives = options.archives_dir.empty() ? work / "archives" : options.archives_dir;
  base::FilePath pki = work / "pki";
  // A new CA and server certificate are made on every start, so TAVRIX_DEV_CA_FILE must be read
  // again after a restart. An empty error is reported as the pki folder not being created, since
  // CreateDirectories gives no error text.
  if (!base::CreateDirectories(pki) || !MakeServerPki(pki, &error) || !dev_cdn::BuildArchives(keys, archives, &error)) {
    std::fprintf(stderr, "tavrix-dev-cdn: %s\n",
                 error.empty() ? ("cannot create " + pki.string()).c_str() : error.c_str());
    return kExitUsage;
  }
  // Configure loads every archive named by --setup and --route before Run can accept any request.
  DevCdn cdn(options, archives, pki);
  if (!cdn.Configure(&error)) {
    std::fprintf(stderr, "tavrix-dev-cdn: %s\n", error.c_str());
    return kExitUsage;
  }
  return cdn.Run();
}
