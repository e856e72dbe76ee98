// The product's own texts that a distributor sets: the makers' notice in the
// title bar and the two telephone numbers of the information pages.
#pragma once

#include <string_view>

namespace zrvo::settings {

inline constexpr std::string_view kProgramTitle = "Zorvo V2.5";
// Follows the program title after two spaces; the title bar pads it with blanks.
inline constexpr std::string_view kMakersNotice = "(C) Zorvo developers";
// The bulletin board that serves pattern updates.
inline constexpr std::string_view kBulletinBoardTelephone = "(555) 010-2400";
// Technical support, also for the other products.
inline constexpr std::string_view kSupportTelephone = "(555) 010-4100";

}  // namespace zrvo::settings
