// The burn-in record's line parser on any bytes: a line it reads is written back as one line
// that reads again and is written back the same (the volume is written to a tenth, whatever
// precision the line had).

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "fuzz_check.h"
#include "record/record_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const QByteArray line(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
  const std::optional<brumvale::RecordLine> read = brumvale::ParseRecordLine(line);
  if (!read) return 0;
  FUZZ_CHECK(!read->device.isEmpty());
  FUZZ_CHECK(read->start <= read->end);
  const QByteArray written = brumvale::FormatRecordLine(*read);
  FUZZ_CHECK(!written.contains('\n') && !written.contains('\r'));
  const std::optional<brumvale::RecordLine> reread = brumvale::ParseRecordLine(written);
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(brumvale::FormatRecordLine(*reread) == written);
  return 0;
}
