#include "support/multipart_builder.h"

#include <cstdio>
#include <random>
#include <vector>

namespace upload_file_minicrashpad {
namespace {

constexpr char kCrlf[] = "\r\n";
constexpr char kBoundaryCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool IsValidContentType(const std::string& type) {
  for (char c : type) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '/' || c == '+' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string DispositionHeader(const std::string& boundary, const std::string& name) {
  return "--" + boundary + kCrlf + "Content-Disposition: form-data; name=\"" + EncodeMimeField(name) + "\"";
}

}  // namespace

std::string EncodeMimeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '"' || c == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::vector<MultipartPart>> ParseMultipartFormData(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  const std::string separator = std::string(kCrlf) + delimiter;
  if (boundary.empty() || body.substr(0, delimiter.size()) != delimiter) return std::nullopt;
  size_t pos = delimiter.size();
  std::vector<MultipartPart> parts;
  while (true) {
    if (body.substr(pos) == "--\r\n") return parts;
    if (body.substr(pos, 2) != kCrlf) return std::nullopt;
    pos += 2;
    const size_t head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos) return std::nullopt;
    MultipartPart part;
    bool named = false;
    std::string_view head = body.substr(pos, head_end - pos);
    while (!head.empty()) {
      size_t line_end = head.find(kCrlf);
      std::string_view line = head.substr(0, line_end);
      head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
      constexpr std::string_view kDisposition = "Content-Disposition: form-data; name=\"";
      constexpr std::string_view kType = "Content-Type: ";
      if (line.substr(0, kDisposition.size()) == kDisposition) {
        line.remove_prefix(kDisposition.size());
        size_t quote = line.find('"');
        if (quote == std::string_view::npos) return std::nullopt;
        part.name = std::string(line.substr(0, quote));
        named = true;
        line.remove_prefix(quote + 1);
        constexpr std::string_view kFileName = "; filename=\"";
        if (!line.empty()) {
          if (line.substr(0, kFileName.size()) != kFileName || line.back() != '"') return std::nullopt;
          part.is_file = true;
          part.file_name = std::string(line.substr(kFileName.size(), line.size() - kFileName.size() - 1));
        }
      } else if (line.substr(0, kType.size()) == kType) {
        part.content_type = std::string(line.substr(kType.size()));
      } else {
        return std::nullopt;
      }
    }
    if (!named) return std::nullopt;
    const size_t data_start = head_end + 4;
    const size_t data_end = body.find(separator, data_start);
    if (data_end == std::string_view::npos) return std::nullopt;
    part.data = std::string(body.substr(data_start, data_end - data_start));
    parts.push_back(std::move(part));
    pos = data_end + separator.size();
  }
}

std::string GenerateBoundaryString() {
  std::random_device device;
  std::uniform_int_distribution<int> index(0, 61);
  std::string boundary = "---MultipartBoundary-";
  for (int i = 0; i < 32; ++i) boundary.push_back(kBoundaryCharacters[index(device)]);
  return boundary + "---";
}

MultipartBuilder::MultipartBuilder() : boundary_(GenerateBoundaryString()) {}

MultipartBuilder::~MultipartBuilder() {
  for (auto& [key, attachment] : attachments_)
    if (attachment.reader) std::fclose(attachment.reader);
}

void MultipartBuilder::EraseKey(const std::string& key) {
  form_data_.erase(key);
  auto it = attachments_.find(key);
  if (it != attachments_.end()) {
    if (it->second.reader) std::fclose(it->second.reader);
    attachments_.erase(it);
  }
}

void MultipartBuilder::SetFormData(const std::string& key, const std::string& value) {
  EraseKey(key);
  form_data_[key] = value;
}

bool MultipartBuilder::SetFileAttachment(const std::string& key, const std::string& upload_file_name, std::FILE* reader,
                                         const std::string& content_type) {
  if (!IsValidContentType(content_type)) return false;
  EraseKey(key);
  attachments_[key] = {upload_file_name, content_type.empty() ? "application/octet-stream" : content_type, reader};
  return true;
}

std::unique_ptr<HTTPBodyStream> MultipartBuilder::GetBodyStream() {
  std::vector<std::unique_ptr<HTTPBodyStream>> parts;
  std::string text;
  for (const auto& [key, value] : form_data_) text += DispositionHeader(boundary_, key) + kCrlf + kCrlf + value + kCrlf;
  for (auto& [key, attachment] : attachments_) {
    text += DispositionHeader(boundary_, key) + "; filename=\"" + EncodeMimeField(attachment.file_name) + "\"" + kCrlf +
            "Content-Type: " + attachment.content_type + kCrlf + kCrlf;
    parts.push_back(std::make_unique<StringHTTPBodyStream>(std::move(text)));
    text.clear();
    parts.push_back(std::make_unique<FileReaderHTTPBodyStream>(attachment.reader));
    attachment.reader = nullptr;
    text = kCrlf;
  }
  text += "--" + boundary_ + "--" + kCrlf;
  parts.push_back(std::make_unique<StringHTTPBodyStream>(std::move(text)));
  attachments_.clear();
  form_data_.clear();
  std::unique_ptr<HTTPBodyStream> body = std::make_unique<CompositeHTTPBodyStream>(std::move(parts));
  if (gzip_enabled_) body = std::make_unique<GzipHTTPBodyStream>(std::move(body));
  return body;
}

std::map<std::string, std::string> MultipartBuilder::GetContentHeaders() const {
  std::map<std::string, std::string> headers{{"Content-Type", "multipart/form-data; boundary=" + boundary_}};
  if (gzip_enabled_) headers["Content-Encoding"] = "gzip";
  return headers;
}

}  // namespace upload_file_minicrashpad
