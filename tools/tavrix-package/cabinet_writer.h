// Writes single-folder MS-CAB cabinets with MSZIP compression, as the
// system's cabinet tools make them for brand and partner packages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix_package {

struct CabinetEntry {
  std::string name;  // stored as given (UTF-8; flagged as such when not ASCII)
  std::string content;
};

// A cabinet of `entries`, in order, all in one MSZIP folder, every data
// block checksummed. `dos_date` / `dos_time` are the files' time stamp in
// the MS-DOS form. Empty when the entries do not fit the format (more than
// 65,535 files, a name longer than 255 bytes or empty, more than 4 GiB).
std::string WriteMszipCabinet(const std::vector<CabinetEntry>& entries, uint16_t dos_date, uint16_t dos_time);

// The cabinet checksum of a data block (the CFDATA csum field).
uint32_t CabinetDataChecksum(const unsigned char* data, size_t size, uint32_t seed);

}  // namespace tavrix_package
