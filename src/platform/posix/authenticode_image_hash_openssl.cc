// The image hash of Authenticode: the certificate table found through the
// PE headers, and the digests of every byte before it except the CheckSum
// field and the certificate-table entry, computed in one streamed pass.
// Part of the Authenticode verifier (authenticode_openssl.cc); what its
// files share is declared in authenticode_internal.h.
#include <openssl/evp.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "base/pe_image.h"
#include "platform/posix/authenticode_internal.h"

namespace platform::authenticode_internal {
namespace {

// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType, then the data.
constexpr size_t kWinCertificateHeaderSize = 8;
constexpr uint16_t kWinCertRevision2 = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;

// A certificate table is a few kilobytes (one signature with its chain and
// nested signatures); anything far larger is refused rather than held.
constexpr uint64_t kMaxCertificateTableSize = 8u << 20;
// The PE headers must lie in this many first bytes of the file.
constexpr size_t kHeaderPrefixSize = 1u << 20;
// The file is hashed in chunks of this size (the only buffer that grows
// with the work).
constexpr size_t kChunkSize = 2u << 20;
// Below this size a chunk is hashed on one thread.
constexpr size_t kParallelThreshold = 256u << 10;

// Several digests of one stream of bytes. Large chunks are hashed on two
// threads at once (each digest is sequential, but different digests are
// independent), so a dual-signed file costs about as much as its slower
// digest.
class MultiDigest {
 public:
  bool Init(const std::vector<const EVP_MD*>& mds) {
    for (const EVP_MD* md : mds) {
      OsslPtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
      if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
      contexts_.push_back(std::move(ctx));
    }
    return true;
  }

  // Hashes `chunk` into every digest. `meanwhile` runs on the calling
  // thread while another thread hashes (reading the next chunk, say); its
  // result is returned in *meanwhile_ok.
  template <typename Meanwhile>
  bool Update(std::string_view chunk, Meanwhile&& meanwhile, bool* meanwhile_ok) {
    if (contexts_.size() > 1 && chunk.size() >= kParallelThreshold) {
      bool worker_ok = true;
      std::optional<std::thread> worker;
      try {
        worker.emplace([&] { worker_ok = UpdateEvery(chunk, 1); });
      } catch (...) {
        // No thread could be started: everything happens here.
        worker.reset();
        worker_ok = UpdateEvery(chunk, 1);
      }
      *meanwhile_ok = meanwhile();
      bool ok = UpdateEvery(chunk, 0);
      if (worker) worker->join();
      return ok && worker_ok;
    }
    bool ok = UpdateEvery(chunk, 0) && UpdateEvery(chunk, 1);
    *meanwhile_ok = meanwhile();
    return ok;
  }

  bool Final(std::vector<std::string>* digests) {
    for (auto& ctx : contexts_) {
      unsigned char out[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      if (EVP_DigestFinal_ex(ctx.get(), out, &length) != 1) return false;
      digests->emplace_back(reinterpret_cast<char*>(out), length);
    }
    return true;
  }

 private:
  // Updates the contexts with even (parity 0) or odd (parity 1) positions.
  bool UpdateEvery(std::string_view chunk, size_t parity) {
    for (size_t i = parity; i < contexts_.size(); i += 2) {
      if (EVP_DigestUpdate(contexts_[i].get(), chunk.data(), chunk.size()) != 1) return false;
    }
    return true;
  }

  std::vector<OsslPtr<EVP_MD_CTX>> contexts_;
};

uint32_t Le32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
}
uint16_t Le16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

const EVP_MD* DigestForOid(const std::string& oid) {
  if (oid == "1.3.14.3.2.26") return EVP_sha1();
  if (oid == "2.16.840.1.101.3.4.2.1") return EVP_sha256();
  if (oid == "2.16.840.1.101.3.4.2.2") return EVP_sha384();
  if (oid == "2.16.840.1.101.3.4.2.3") return EVP_sha512();
  return nullptr;
}

std::optional<std::string> Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<char*>(out), length);
}

TrustResult ReadLayout(ImageSource& source, ImageLayout* layout) {
  std::string buffer;
  size_t prefix_size = static_cast<size_t>(std::min<uint64_t>(source.size(), kHeaderPrefixSize));
  std::optional<std::string_view> prefix = source.Read(0, prefix_size, &buffer);
  if (!prefix) return TrustResult::kFileError;
  std::optional<installer::PeImage> image = installer::PeImage::Parse(*prefix);
  if (!image) return TrustResult::kSubjectFormUnknown;
  std::optional<size_t> entry_offset = image->data_directory_offset(installer::kDirectoryCertificate);
  std::optional<installer::DataDirectory> entry = image->GetDataDirectory(installer::kDirectoryCertificate);
  if (!entry_offset || !entry || (entry->address == 0 && entry->size == 0)) return TrustResult::kNoSignature;
  if (entry->address == 0 || entry->size == 0) return TrustResult::kNoSignature;
  layout->checksum_offset = image->checksum_offset();
  layout->certificate_entry_offset = *entry_offset;
  layout->table_offset = entry->address;
  layout->table_size = entry->size;
  // The table must end the file, so that no byte outside the hash follows
  // it, and must follow the headers' hashed parts.
  if (layout->table_offset + layout->table_size != source.size()) return TrustResult::kSubjectFormUnknown;
  if (layout->checksum_offset + 4 > layout->certificate_entry_offset ||
      layout->certificate_entry_offset + 8 > layout->table_offset) {
    return TrustResult::kSubjectFormUnknown;
  }
  if (layout->table_size > kMaxCertificateTableSize) return TrustResult::kMalformedSignature;
  return TrustResult::kSuccess;
}

TrustResult TableSignedData(std::string_view table, std::string_view* signed_data) {
  if (table.size() < kWinCertificateHeaderSize) return TrustResult::kNoSignature;
  const uint32_t length = Le32(table, 0);
  if (length < kWinCertificateHeaderSize || length > table.size()) return TrustResult::kNoSignature;
  if (Le16(table, 4) != kWinCertRevision2 || Le16(table, 6) != kWinCertTypePkcsSignedData) {
    return TrustResult::kNoSignature;
  }
  // The one entry fills the table: a second entry, an entry of another
  // type or any other byte after it would be data the image hash does not
  // cover and the signature does not vouch for. Only zero padding may
  // follow (the quadword alignment, or a table padded further).
  std::string_view rest = table.substr(length);
  if (std::any_of(rest.begin(), rest.end(), [](char c) { return c != 0; })) return TrustResult::kMalformedSignature;
  *signed_data = table.substr(kWinCertificateHeaderSize, length - kWinCertificateHeaderSize);
  return TrustResult::kSuccess;
}

bool ComputeImageDigests(ImageSource& source, const ImageLayout& layout, const std::vector<std::string>& oids,
                         std::map<std::string, std::string>* digests) {
  std::vector<const EVP_MD*> mds;
  for (const std::string& oid : oids) mds.push_back(DigestForOid(oid));
  MultiDigest digest;
  if (!digest.Init(mds)) return false;
  const std::pair<uint64_t, uint64_t> ranges[] = {
      {0, layout.checksum_offset},
      {layout.checksum_offset + 4, layout.certificate_entry_offset},
      {layout.certificate_entry_offset + 8, layout.table_offset},
  };
  // The chunks in order; each is read while the one before is hashed.
  std::vector<std::pair<uint64_t, size_t>> chunks;
  for (const auto& [begin, end] : ranges) {
    for (uint64_t at = begin; at < end; at += kChunkSize) {
      chunks.emplace_back(at, static_cast<size_t>(std::min<uint64_t>(kChunkSize, end - at)));
    }
  }
  std::string buffers[2];
  std::optional<std::string_view> current;
  if (!chunks.empty()) {
    current = source.Read(chunks[0].first, chunks[0].second, &buffers[0]);
    if (!current) return false;
  }
  for (size_t i = 0; i < chunks.size(); ++i) {
    std::optional<std::string_view> next;
    auto read_next = [&] {
      if (i + 1 == chunks.size()) return true;
      next = source.Read(chunks[i + 1].first, chunks[i + 1].second, &buffers[(i + 1) % 2]);
      return next.has_value();
    };
    bool read_ok = true;
    if (!digest.Update(*current, read_next, &read_ok) || !read_ok) return false;
    current = next;
  }
  std::vector<std::string> values;
  if (!digest.Final(&values)) return false;
  for (size_t i = 0; i < oids.size(); ++i) (*digests)[oids[i]] = values[i];
  return true;
}

}  // namespace platform::authenticode_internal
