// Account emails as the service treats them: which ones it will mail, and which spellings
// are one mailbox for its counts.
#pragma once

#include <string>
#include <string_view>

namespace zv::service {

// A plain Internet address that any SMTP server takes as it is: a dot-atom local part of
// at most 64 bytes, then a domain of letter-digit-hyphen labels (at least two, none longer
// than 63 bytes, the last one not all digits), ASCII only, at most 254 bytes in all. The
// client's check lets through much more (`x@example.org>`, `a"b@c.d`, spaces of other
// scripts) that would make the mail fail late or reach the server in another form.
bool isMailableAddress(std::string_view email);

// The key of an address's mailbox for every limit counted per email: letter case folded
// and a plus tag dropped (`Victim+1@Example.org` is `victim@example.org`), so that the
// spellings one mailbox answers to share one budget.
std::string mailboxKey(std::string_view email);

}  // namespace zv::service
