// tavrix-package: builds and inspects the installer's brand and partner
// packages.
//
// A package is an MS-CAB cabinet (one MSZIP folder) holding one document,
// "brand_config" or "partner_config": a first line "//" + the Base64 text of
// a 128-byte RSA signature, a line feed, then the JSON configuration. The
// signature is RSA PKCS#1 v1.5 over the SHA-256 digest of the JSON text (the
// bytes after the first line feed), made with a 1024-bit key.
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/file_util.h"
#include "base/json.h"
#include "cabinet_writer.h"
#include "platform/cabinet.h"
#include "signing.h"

namespace {

constexpr char kUsage[] =
    "Usage:\n"
    "  tavrix-package build --type=brand|partner --key=PRIVATE.pem --in=CONFIG.json --out=PACKAGE\n"
    "      Signs CONFIG.json (a JSON object) with the 1024-bit RSA key and writes\n"
    "      the package: an MSZIP cabinet holding \"brand_config\" or \"partner_config\".\n"
    "  tavrix-package inspect [--public-key=PUBLIC.pem] PACKAGE\n"
    "      Lists the files of the cabinet, prints the package document and, with a\n"
    "      key, checks its signature. Exits 1 when the package or its signature is bad.\n"
    "  tavrix-package --help\n"
    "\n"
    "The document is \"//\" + Base64(signature) + \"\\n\" + the JSON text; the signature is\n"
    "RSA PKCS#1 v1.5 over SHA-256 of the JSON text. SOURCE_DATE_EPOCH, when set, gives\n"
    "the files' time stamp (else the current time).\n";

int Fail(const std::string& message) {
  std::fflush(stdout);  // what was listed comes before the error
  std::fprintf(stderr, "tavrix-package: %s\n", message.c_str());
  return 1;
}

struct Arguments {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
};

// "--name=value" options and positional arguments. False (with a message)
// for an option without a value.
bool ParseArguments(int argc, char** argv, int first, Arguments* out, std::string* error) {
  for (int i = first; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with("--")) {
      out->positional.emplace_back(argument);
      continue;
    }
    const size_t equals = argument.find('=');
    if (equals == std::string_view::npos) {
      *error = "option " + std::string(argument) + " needs a value (" + std::string(argument) + "=...)";
      return false;
    }
    out->options[std::string(argument.substr(2, equals - 2))] = std::string(argument.substr(equals + 1));
  }
  return true;
}

bool CheckOptions(const Arguments& arguments, std::initializer_list<std::string_view> allowed, std::string* error) {
  for (const auto& [name, value] : arguments.options) {
    bool known = false;
    for (std::string_view candidate : allowed) known = known || candidate == name;
    if (!known) {
      *error = "unknown option --" + name + " (see --help)";
      return false;
    }
  }
  return true;
}

// MS-DOS date and time of SOURCE_DATE_EPOCH or now, in UTC.
void DosTimeStamp(uint16_t* date, uint16_t* time) {
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    const long long value = std::strtoll(epoch, &end, 10);
    if (end && *end == '\0' && value >= 0) now = static_cast<std::time_t>(value);
  }
  const std::tm* utc = std::gmtime(&now);
  int year = utc ? utc->tm_year + 1900 : 1980;
  if (year < 1980) year = 1980;
  if (year > 2107) year = 2107;
  *date = static_cast<uint16_t>(((year - 1980) << 9) | ((utc ? utc->tm_mon + 1 : 1) << 5) | (utc ? utc->tm_mday : 1));
  *time = static_cast<uint16_t>(utc ? (utc->tm_hour << 11) | (utc->tm_min << 5) | (utc->tm_sec / 2) : 0);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Checks the document as the installer reads it: the whole document, the
// signature line being a comment before the JSON text. (Checking the JSON
// text alone would pass things the installer refuses, such as a UTF-8
// byte-order mark, which only the very start of a document may carry.)
// Empty when it holds a JSON object; else what is wrong, after `what`.
std::string CheckDocument(std::string_view document, std::string_view json_text, const std::string& what) {
  if (json_text.starts_with(kByteOrderMark)) {
    return what + " starts with a UTF-8 byte-order mark, which the installer cannot read (save it without one)";
  }
  std::string parse_error;
  const std::optional<base::Json> json = base::ParseJson(document, &parse_error);
  if (!json) return what + " is not valid JSON: " + parse_error;
  if (!json->is_object()) return what + " does not hold a JSON object";
  return std::string();
}

int Build(const Arguments& arguments) {
  std::string error;
  if (!CheckOptions(arguments, {"type", "key", "in", "out"}, &error)) return Fail(error);
  if (!arguments.positional.empty()) return Fail("unexpected argument " + arguments.positional[0] + " (see --help)");
  for (const char* required : {"type", "key", "in", "out"}) {
    if (!arguments.options.count(required)) return Fail(std::string("build needs --") + required + "=... (see --help)");
  }
  const std::string& type = arguments.options.at("type");
  if (type != "brand" && type != "partner") return Fail("--type must be brand or partner, not \"" + type + "\"");
  const std::string& in = arguments.options.at("in");
  const std::string& out = arguments.options.at("out");

  std::string json_text;
  if (!base::ReadFileToString(in, &json_text, 1 << 20))
    return Fail("cannot read " + in + " (missing, unreadable or over 1 MiB)");
  std::string signature;
  if (!tavrix_package::SignMessage(arguments.options.at("key"), json_text, &signature, &error)) return Fail(error);
  const std::string document = "//" + base::Base64Encode(signature) + "\n" + json_text;
  // The source is checked as part of the exact bytes the installer reads.
  if (std::string problem = CheckDocument(document, json_text, in); !problem.empty()) return Fail(problem);
  const std::string name = type + "_config";

  uint16_t dos_date = 0;
  uint16_t dos_time = 0;
  DosTimeStamp(&dos_date, &dos_time);
  const std::string cabinet = tavrix_package::WriteMszipCabinet({{name, document}}, dos_date, dos_time);
  platform::CabinetFiles check;
  if (cabinet.empty() || !platform::ExtractCabinetFile(cabinet, name, &check) || check[name] != document) {
    return Fail("the cabinet for " + in + " did not read back intact");
  }
  if (!base::WriteFileAtomically(out, cabinet)) return Fail("cannot write " + out);
  return 0;
}

int Inspect(const Arguments& arguments) {
  std::string error;
  if (!CheckOptions(arguments, {"public-key"}, &error)) return Fail(error);
  if (arguments.positional.size() != 1) return Fail("inspect takes one package file (see --help)");
  const std::string& path = arguments.positional[0];
  std::string package;
  if (!base::ReadFileToString(path, &package, 64 << 20)) return Fail("cannot read " + path);

  platform::CabinetFiles files;
  const bool complete = platform::ExtractCabinetFile(package, "", &files);
  if (files.empty()) return Fail(path + " is not a readable single cabinet");
  for (const auto& [name, content] : files) std::printf("%10zu  %s\n", content.size(), name.c_str());
  if (!complete) return Fail(path + " is damaged: only the files listed above could be read");

  const char* document_name = files.count("brand_config")     ? "brand_config"
                              : files.count("partner_config") ? "partner_config"
                                                              : nullptr;
  if (!document_name) return Fail(path + " holds neither brand_config nor partner_config");
  const std::string& document = files[document_name];
  std::printf("--- %s\n%s", document_name, document.c_str());
  if (!document.empty() && document.back() != '\n') std::printf("\n");
  std::fflush(stdout);

  const size_t line_end = document.find('\n');
  if (!document.starts_with("//") || line_end == std::string::npos) {
    return Fail(std::string(document_name) + " does not start with a \"//\" signature line");
  }
  const std::optional<std::string> signature = base::Base64Decode(document.substr(2, line_end - 2));
  if (!signature || signature->size() != tavrix_package::kSignatureSize) {
    return Fail(std::string(document_name) + ": the first line is not the Base64 text of a 128-byte signature");
  }
  const std::string_view json_text = std::string_view(document).substr(line_end + 1);
  if (std::string problem = CheckDocument(document, json_text, document_name); !problem.empty()) return Fail(problem);

  const auto key = arguments.options.find("public-key");
  if (key == arguments.options.end()) return 0;
  if (!tavrix_package::VerifyMessage(key->second, json_text, *signature, &error)) {
    return Fail(error.empty() ? "the signature does not match " + key->second : error);
  }
  std::printf("Signature: valid (%s)\n", key->second.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("missing command (see --help)");
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Arguments arguments;
  std::string error;
  if (!ParseArguments(argc, argv, 2, &arguments, &error)) return Fail(error);
  if (command == "build") return Build(arguments);
  if (command == "inspect") return Inspect(arguments);
  return Fail("unknown command \"" + std::string(command) + "\" (see --help)");
}
