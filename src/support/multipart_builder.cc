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
