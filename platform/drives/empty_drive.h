// A removable drive with no medium in it: every access is "drive not ready".
#pragma once

#include "platform/drives/drive.h"
#include "platform/machine_config.h"

namespace platform {

// Answers the disk calls with NotReady without looking at the arguments, so no DriveFile comes out
// of it and output parameters stay as the caller left them. Info is the exception: it succeeds and
// describes the drive from the stored configuration. Image is not overridden and keeps returning
// nullptr.
class EmptyDrive : public Drive {
  public:
    explicit EmptyDrive(const DriveConfig& config) : config_(config) {}
    DriveInfo Info() override;
    DosError FreeClusters(uint32_t&) override { return DosError::NotReady; }
    DosError List(std::string_view, std::vector<DirEntry>&) override { return DosError::NotReady; }
    DosError Stat(std::string_view, DirEntry&) override { return DosError::NotReady; }
    DosError OpenFile(std::string_view, bool, std::unique_ptr<DriveFile>&) override {
        return DosError::NotReady;
    }
    DosError CreateFile(std::string_view, uint8_t, std::unique_ptr<DriveFile>&) override {
        return DosError::NotReady;
    }
    DosError DeleteFile(std::string_view) override { return DosError::NotReady; }
    DosError Rename(std::string_view, std::string_view) override { return DosError::NotReady; }
    DosError SetAttributes(std::string_view, uint8_t) override { return DosError::NotReady; }
    DosError MakeDirectory(std::string_view) override { return DosError::NotReady; }
    DosError RemoveDirectory(std::string_view) override { return DosError::NotReady; }

  private:
    // The drive's own copy, so the caller's configuration need not outlive it; Info reads its
    // remote flag.
    DriveConfig config_;
};

}  // namespace platform
