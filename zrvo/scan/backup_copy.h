// The backup copy the infection dialogue keeps before it cleans: the infected
// file as it was found, under NAME.VR0 to NAME.VR9, with its date and time.
#pragma once

#include <string>
#include <string_view>

namespace zrvo {

// Copies the infected file to the first free backup name (the full name cut at
// its first '.', then ".VR0" to ".VR9"), which `backupName` receives: 0 when the
// copy was written, -1 when all ten names are taken, otherwise the code of
// CopyFileKeepTime (the partial copy is left for the caller to delete).
int MakeBackupCopy(std::string_view fullName, std::string& backupName);

// 0 on success, 1 when the source cannot be opened for reading and writing,
// 2 when no copy buffer can be had, 3 when the destination cannot be created,
// 4 when the copy falls short (a write takes fewer bytes than were read, a read
// fails, or the copy cannot be dated or closed).
int CopyFileKeepTime(std::string_view source, std::string_view destination);

}  // namespace zrvo
