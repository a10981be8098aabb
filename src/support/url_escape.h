// `EscapeUrlSegment`: percent-escaping of one URL path segment, the
// segment-only mode of the system's URL escaping (UrlEscapeW with
// URL_ESCAPE_SEGMENT_ONLY) made portable.
//
// Escaped as "%XX" (upper-case hexadecimal):
//   - control characters U+0000..U+001F and U+007F, and the space;
//   - the unsafe characters  " < > \ ^ ` { | } [ ] &
//   - the separators / ? #  (the segment-only mode treats the whole text as
//     one segment);
//   - every non-ASCII character, as the percent-escaped bytes of its UTF-8
//     form (the system's URL_ESCAPE_AS_UTF8 behaviour; without it the system
//     would write U+0080..U+00FF as one Latin-1 byte and leave the rest
//     unescaped, neither of which a server reading UTF-8 gets back intact).
//     An unpaired surrogate is escaped as U+FFFD.
// Kept as they are: letters, digits and the other printable ASCII
// characters, including "%" (the segment-only mode does not escape it
// without URL_ESCAPE_PERCENT), "-", "_", ".", "~", "=", "+", ",", ";", ":",
// "@", "!", "$", "'", "(", ")", "*".
//
// The result must fit the system's output buffer of 2,084 characters with
// its terminating NUL: a result of more than 2,083 characters is a failure.
// Empty when the input is empty or on failure.
#pragma once

#include <string>
#include <string_view>

namespace installer {

inline constexpr size_t kEscapeUrlSegmentBufferSize = 2084;

std::u16string EscapeUrlSegment(std::u16string_view text);
// The same for UTF-8 text (invalid sequences are escaped as U+FFFD).
std::string EscapeUrlSegment(std::string_view utf8);

}  // namespace installer
