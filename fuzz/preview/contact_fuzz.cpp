// The contact readers over file content: the vCard splitter, the record reader of each card, the
// quoted-printable decoder of each value and the whole vCard reading; with the first byte's low bit set,
// the Windows Contact XML reader instead. Nothing may read outside the data or grow beyond its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/preview/contact/contact_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  TContactInfos contacts;
  if (data[0] & 1) {
    ReadContacts(TFileType::ftContact, text, contacts);
    if (contacts.size() > 1) std::abort();
    return 0;
  }
  const TVCards cards = SplitVCards(text);
  if (cards.size() > contact::kMaxCards) std::abort();
  for (const TVCard& c : cards) {
    if (c.iStart < 0 || c.iSize < 0 || size_t(c.iStart) + size_t(c.iSize) > text.size()) std::abort();
    const TVRecords records = ReadVRecords(text.substr(size_t(c.iStart), size_t(c.iSize)));
    if (records.size() > contact::kMaxRecords) std::abort();
    for (const TVRecord& r : records)
      for (const std::string& v : r.Value)
        if (DecodeQuotedPrintable(v).size() > v.size()) std::abort();
  }
  ReadContacts(TFileType::ftVCard, text, contacts);
  for (const TContactInfo& info : contacts)
    if (info.sPictureValue.size() > contact::kMaxPictureBytes) std::abort();
  return 0;
}
