// A file mapped read-only, served to the plug-in as the host's data.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_records.h"

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // False with a reason such as "cannot open: Permission denied".
  bool Open(const std::string& path, std::string* error);

  // The record for VSK_OpenImage; the mapping must outlive the image.
  ImageSource Source() const;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  time_t modified() const { return modified_; }

 private:
  std::string path_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  time_t modified_ = 0;
};
