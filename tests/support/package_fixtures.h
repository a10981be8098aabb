// Real brand and partner packages for the tests: built with the project's
// tavrix-package tool (signed with the repository's test key), and MSZIP
// cabinets written by gcab, an independent cabinet writer.
#pragma once

#include <string>
#include <vector>

namespace tavrix_test {

// The repository's TEST-ONLY package signing key pair (PEM files).
std::string TestPrivateKey();
std::string TestPublicKey();

// A package built by tavrix-package from `json` ("brand" or "partner").
std::string BuildPackage(const std::string& type, const std::string& json);

struct CabinetFile {
  std::string name;
  std::string content;
};

// An MSZIP cabinet written by gcab holding `files` in this order.
std::string GcabCabinet(const std::vector<CabinetFile>& files);

}  // namespace tavrix_test
