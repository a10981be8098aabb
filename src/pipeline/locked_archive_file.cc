#include "pipeline/locked_archive_file.h"

std::unique_ptr<LockedArchiveFile> LockedArchiveFile::Create(const base::FilePath& path) {
  platform::File file = platform::File::CreateForWriting(path, platform::FileShare::kRead);
  if (!file.IsValid()) return nullptr;
  return std::unique_ptr<LockedArchiveFile>(new LockedArchiveFile(path, std::move(file)));
}

bool LockedArchiveFile::Relock() {
  platform::File reader = platform::File::OpenForReadingAndExecution(path_, platform::FileShare::kRead);
  if (!reader.IsValid()) return false;
  file_ = std::move(reader);  // the writer closes only now
  return true;
}
