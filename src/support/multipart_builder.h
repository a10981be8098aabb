// A multipart/form-data request body: form fields and file attachments.
//
// The boundary is "---MultipartBoundary-" + 32 random characters of
// [0-9A-Za-z] + "---". Adding a field or an attachment first removes any
// field or attachment of the same name; fields and attachments are each
// kept in ascending order of their names. Names and file names have line
// feed, carriage return, '"' and '%' written as "%" + two lower-case hex
// digits. The body is every field, then every attachment, then the closing
// boundary:
//
//   --B CRLF Content-Disposition: form-data; name="N" CRLF CRLF value CRLF
//   --B CRLF Content-Disposition: form-data; name="N"; filename="F" CRLF
//     Content-Type: T CRLF CRLF <file bytes> CRLF
//   --B-- CRLF
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_body.h"

namespace upload_file_minicrashpad {

class MultipartBuilder {
 public:
  MultipartBuilder();
  ~MultipartBuilder();
  MultipartBuilder(const MultipartBuilder&) = delete;
  MultipartBuilder& operator=(const MultipartBuilder&) = delete;

  // With gzip on, the body is compressed and the headers say so.
  void SetGzipEnabled(bool gzip_enabled) { gzip_enabled_ = gzip_enabled; }
  void SetFormData(const std::string& key, const std::string& value);
  // `reader` is read from its current position when the body is read. An
  // empty content type means "application/octet-stream"; one with a byte
  // other than ASCII letters, digits, '.', '/', '+', '-' and '_' is refused
  // (false, nothing added).
  bool SetFileAttachment(const std::string& key, const std::string& upload_file_name, std::FILE* reader,
                         const std::string& content_type);

  // The body; the builder's fields and attachments are handed over, so this
  // is called once.
  std::unique_ptr<HTTPBodyStream> GetBodyStream();
  // "Content-Type": "multipart/form-data; boundary=" + boundary, and with
  // gzip on "Content-Encoding": "gzip".
  std::map<std::string, std::string> GetContentHeaders() const;

  const std::string& boundary() const { return boundary_; }
  // Tests may fix the boundary.
  void SetBoundaryForTesting(std::string boundary) { boundary_ = std::move(boundary); }

 private:
  struct Attachment {
    std::string file_name;
    std::string content_type;
    std::FILE* reader = nullptr;
  };
  void EraseKey(const std::string& key);

  std::string boundary_;
  bool gzip_enabled_ = false;
  std::map<std::string, std::string> form_data_;
  std::map<std::string, Attachment> attachments_;
};

// One part of a received multipart/form-data body.
struct MultipartPart {
  std::string name;       // as sent (still encoded)
  bool is_file = false;   // a filename was given
  std::string file_name;  // as sent
  std::string content_type;
  std::string data;
};
// Reads a body of the form above (the receiving side: tests and the local
// CDN). nullopt unless it is exactly a sequence of parts, each with a
// form-data Content-Disposition naming it, closed by the final boundary.
std::optional<std::vector<MultipartPart>> ParseMultipartFormData(std::string_view body, std::string_view boundary);

// "%" + two lower-case hex digits for LF, CR, '"' and '%'.
std::string EncodeMimeField(const std::string& text);
// A new boundary as above.
std::string GenerateBoundaryString();

}  // namespace upload_file_minicrashpad
