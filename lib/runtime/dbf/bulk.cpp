/*
 * Builds tables and fixed-width text from other tables, one record at a time. The copies to a new
 * table first resolve field names to positions, create the destination and reopen it exclusively,
 * then let Scan drive the source while a callback appends a record and fills it through MoveField.
 * Destination field i + 1 takes the i-th chosen source position, so the position list and the
 * created structure must come from the same choice. The first failure stops the work and is the
 * status returned. A scan moves the source's current record and leaves it where the scan ended.
 */
#include "runtime/dbf/bulk.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/format.hpp"
#include "runtime/xpr/text.hpp"

namespace rt::dbf {

namespace {

Status Bad(const std::string& path, const std::string& msg) {
  return Status::Make(StatusCode::kInvalidArgument, path, msg);
}

// Field positions of src for the named fields (all when none are named).
Status SelectFields(const Table& src, const std::vector<std::string>& names, std::vector<int>* out) {
  out->clear();
  if (names.empty()) {
    for (int i = 1; i <= src.fieldCount(); ++i) out->push_back(i);
    return Status::Ok();
  }
  // Positions follow the order of the names, not of src, so a copy can reorder fields. The first
  // unknown name fails the whole selection, before the callers create a file.
  for (const std::string& n : names) {
    int p = src.fieldPos(n);
    if (p == 0) return Status::Make(StatusCode::kNotFound, src.path(), "Camp inexistent: " + n);
    out->push_back(p);
  }
  return Status::Ok();
}

std::vector<FieldSpec> RowsOf(const Table& src, const std::vector<int>& positions, bool withMemo) {
  std::vector<FieldSpec> rows;
  for (int p : positions) {
    const FieldInfo& f = src.field(p);
    // Skipping a memo here shifts the later rows. A caller passing withMemo false must have
    // dropped memo positions from its own list too, as TotalOn does.
    if (f.type == 'M' && !withMemo) continue;
    rows.push_back(FieldSpec{f.name, f.type, f.len, f.dec});
  }
  return rows;
}

Status OpenExclusive(const std::string& path, std::unique_ptr<Table>* out) {
  OpenOptions o;
  o.shared = false;
  return Table::Open(path, o, out);
}

// Moves one field value from the current record of src to dst's.
Status MoveField(const Table& src, int sp, Table& dst, int dp) {
  const FieldInfo& sf = src.field(sp);
  const FieldInfo& df = dst.field(dp);
  std::string_view raw = src.getRaw(sp);
  if (sf.type == 'M' || df.type == 'M') {
    // A memo pairs only with a memo. Any other mix leaves the destination field as it was and
    // counts as success, so one such field does not stop an append.
    if (sf.type != 'M' || df.type != 'M') return Status::Ok();
    std::string text;
    Status st = src.getMemo(sp, &text);
    if (!st.ok()) return st;
    // An empty text writes nothing, leaving the freshly appended record's memo field untouched.
    return text.empty() ? Status::Ok() : dst.putMemo(dp, text);
  }
  if (sf.type == df.type) {
    // Stored digits fit only a field of the same width and decimals, so a differing one is parsed
    // and formatted again: "  12.50" going to 3 decimals is written as 12.500. A blank number is
    // left blank instead of turning into 0.
    if (df.type == 'N' && (sf.len != df.len || sf.dec != df.dec)) {
      if (xpr::trimField(raw).empty()) return Status::Ok();
      return dst.putNumber(dp, ParseDbfNumber(raw));
    }
    return dst.putRaw(dp, raw);
  }
  switch (df.type) {
    // Numbers are stored right-aligned, so they are trimmed to start at the left of a text field.
    // The trimmed temporary lives until the end of the full expression, long enough for putRaw to
    // read the view.
    case 'C': return dst.putRaw(dp, sf.type == 'N' ? std::string_view(xpr::trimField(raw)) : raw);
    case 'N': {
      std::string t = xpr::trimField(raw);
      if (t.empty()) return Status::Ok();
      return dst.putNumber(dp, ParseDbfNumber(t));
    }
    case 'D': return dst.putDate(dp, ParseDbfDate(xpr::trimField(raw)));
    // For a blank field c_str()[0] is the terminating NUL, so the parser still gets a valid
    // character to read.
    case 'L': return dst.putLogical(dp, !raw.empty() && ParseDbfLogical(xpr::trimField(raw).c_str()[0]));
    default: return Status::Ok();
  }
}

// Runs body over the qualifying records of src.
Status Scan(Table& src, const CopyOptions& options, const std::function<Status()>& body) {
  // The while condition is tested before the for condition and ends the scan at its first failure,
  // even on a record the for condition would have skipped. The body must not move src, since the
  // step to the next record is made here.
  if (!options.rest) src.goTop();
  while (!src.eof() && src.status().ok()) {
    if (options.whileCond && !options.whileCond()) break;
    if (!options.forCond || options.forCond()) {
      Status st = body();
      if (!st.ok()) return st;
    }
    src.skip(1);
  }
  // A read error also ends the loop, so the table's status is returned to tell it from a normal
  // end of file.
  return src.status();
}

Status Finish(std::unique_ptr<Table>& t, Status st) {
  // The close runs whatever st holds, but its own failure is reported only when the work before it
  // succeeded.
  Status closed = t->close();
  return st.ok() ? closed : st;
}

}  // namespace

Status CreateFromStructureTable(const std::string& path, Table& structureTable) {
  int pName = structureTable.fieldPos("FIELD_NAME"), pType = structureTable.fieldPos("FIELD_TYPE"),
      pLen = structureTable.fieldPos("FIELD_LEN"), pDec = structureTable.fieldPos("FIELD_DEC");
  // FIELD_DEC may be absent, in which case decimals are taken as 0. The other three columns are
  // required.
  if (!pName || !pType || !pLen)
    return Bad(path, "Tabela de structura " + structureTable.path() + " nu are FIELD_NAME, FIELD_TYPE, FIELD_LEN");
  std::vector<FieldSpec> rows;
  structureTable.goTop();
  while (!structureTable.eof() && structureTable.status().ok()) {
    FieldSpec f;
    f.name = xpr::trimField(structureTable.getRaw(pName));
    std::string type = xpr::trimField(structureTable.getRaw(pType));
    f.type = type.empty() ? ' ' : type[0];
    f.len = static_cast<int>(structureTable.getNumber(pLen));
    f.dec = pDec ? static_cast<int>(structureTable.getNumber(pDec)) : 0;
    // Character fields past 255 keep the high byte in FIELD_DEC.
    if ((f.type == 'C' || f.type == 'c') && f.dec > 0) {
      // A length of 44 with 1 in FIELD_DEC gives 44 + 1 * 256 = 300. CopyStructureExtended writes
      // the same split.
      f.len += f.dec * 256;
      f.dec = 0;
    }
    rows.push_back(std::move(f));
    structureTable.skip(1);
  }
  // Without this check a read error halfway would create a table from only the rows read so far.
  if (!structureTable.status().ok()) return structureTable.status();
  return Table::Create(path, rows);
}

Status CopyStructure(const Table& src, const std::string& path, const std::vector<std::string>& fields) {
  std::vector<int> pos;
  Status st = SelectFields(src, fields, &pos);
  if (!st.ok()) return st;
  return Table::Create(path, RowsOf(src, pos, true));
}

Status CopyStructureExtended(const Table& src, const std::string& path) {
  Status st = Table::Create(path, {{"FIELD_NAME", 'C', 10, 0}, {"FIELD_TYPE", 'C', 1, 0},
                                   {"FIELD_LEN", 'N', 5, 0}, {"FIELD_DEC", 'N', 3, 0}});
  if (!st.ok()) return st;
  std::unique_ptr<Table> t;
  st = OpenExclusive(path, &t);
  if (!st.ok()) return st;
  for (int i = 1; i <= src.fieldCount() && st.ok(); ++i) {
    const FieldInfo& f = src.field(i);
    st = t->appendBlank();
    if (st.ok()) st = t->putString(1, f.name);
    if (st.ok()) st = t->putString(2, std::string(1, f.type));
    // The classic form of long character fields: length mod 256, the rest in FIELD_DEC.
    bool longChar = f.type == 'C' && f.len > 255;
    // A 300 character field is stored as 300 % 256 = 44 here and 300 / 256 = 1 in FIELD_DEC, which
    // keeps the length within the column's range.
    if (st.ok()) st = t->putNumber(3, longChar ? f.len % 256 : f.len);
    if (st.ok()) st = t->putNumber(4, longChar ? f.len / 256 : f.dec);
  }
  return Finish(t, st);
}

Status CopyTo(Table& src, const std::string& path, const CopyOptions& options) {
  std::vector<int> pos;
  Status st = SelectFields(src, options.fields, &pos);
  if (!st.ok()) return st;
  st = Table::Create(path, RowsOf(src, pos, true));
  if (!st.ok()) return st;
  std::unique_ptr<Table> dst;
  st = OpenExclusive(path, &dst);
  if (!st.ok()) return st;
  st = Scan(src, options, [&]() -> Status {
    Status s = dst->appendBlank();
    for (size_t i = 0; i < pos.size() && s.ok(); ++i) s = MoveField(src, pos[i], *dst, static_cast<int>(i + 1));
    if (s.ok() && src.deleted()) s = dst->deleteRecord();
    return s;
  });
  return Finish(dst, st);
}

Status AppendFrom(Table& dst, const std::string& srcPath, const CopyOptions& options) {
  std::unique_ptr<Table> src;
  OpenOptions o;
  o.readOnly = true;
  Status st = Table::Open(srcPath, o, &src);
  if (!st.ok()) return st;
  src->setReadAhead(true);
  std::vector<std::pair<int, int>> pairs;  // src position, dst position
  // Pairs are worked out once, before the scan. A destination field with no namesake in the source
  // gets no pair and stays blank, and source fields unknown to dst are ignored.
  for (int dp = 1; dp <= dst.fieldCount(); ++dp) {
    const std::string& name = dst.field(dp).name;
    if (!options.fields.empty()) {
      bool wanted = false;
      for (const std::string& n : options.fields)
        if (dst.fieldPos(n) == dp) wanted = true;
      if (!wanted) continue;
    }
    int sp = src->fieldPos(name);
    if (sp) pairs.emplace_back(sp, dp);
  }
  CopyOptions scan = options;
  // The source has just been opened here, so the caller's rest option has no current record to
  // refer to.
  scan.rest = false;
  st = Scan(*src, scan, [&]() -> Status {
    Status s = dst.appendBlank();
    for (size_t i = 0; i < pairs.size() && s.ok(); ++i) s = MoveField(*src, pairs[i].first, dst, pairs[i].second);
    if (s.ok() && src->deleted()) s = dst.deleteRecord();
    if (s.ok()) s = dst.flush();
    return s;
  });
  // The source is closed before the outcome is examined, so a failed scan closes it too. Only a
  // complete append is committed, and a close error is reported last.
  Status closed = src->close();
  if (st.ok()) st = dst.commit();
  return st.ok() ? closed : st;
}

Status TotalOn(Table& src, const std::string& path, const std::function<std::string()>& key,
               const std::vector<std::string>& sumFields, const CopyOptions& options) {
  std::vector<int> all;
  Status st = SelectFields(src, options.fields, &all);
  if (!st.ok()) return st;
  std::vector<int> pos;
  // Memo positions go out here so that pos matches the rows created below with withMemo false.
  for (int p : all)
    if (src.field(p).type != 'M') pos.push_back(p);
  std::vector<int> sums;  // indexes into pos
  for (const std::string& n : sumFields) {
    int p = src.fieldPos(n);
    if (p == 0 || src.field(p).type != 'N') return Bad(path, "Camp numeric inexistent pentru total: " + n);
    // A summed field left out of options.fields finds no match in pos and is passed over without
    // an error.
    for (size_t i = 0; i < pos.size(); ++i)
      if (pos[i] == p) sums.push_back(static_cast<int>(i));
  }
  st = Table::Create(path, RowsOf(src, pos, false));
  if (!st.ok()) return st;
  std::unique_ptr<Table> dst;
  st = OpenExclusive(path, &dst);
  if (!st.ok()) return st;
  // Marks whether a group has been started. Comparing keys alone would not do, since a first key
  // that is empty would equal the initial groupKey.
  bool open = false;
  std::string groupKey;
  std::vector<double> totals(sums.size(), 0.0);
  // Writes the totals over the values copied from the group's first record. It relies on that
  // record still being current in dst, so it must run before the next append.
  auto closeGroup = [&]() -> Status {
    if (!open) return Status::Ok();
    for (size_t i = 0; i < sums.size(); ++i) {
      Status s = dst->putNumber(sums[i] + 1, totals[i]);
      if (!s.ok()) return s;
    }
    open = false;
    return dst->flush();
  };
  st = Scan(src, options, [&]() -> Status {
    std::string k = key();
    // Only neighbouring records are compared, so src should be ordered by the key. Keys A, A, B
    // with amounts 10, 5, 7 give A 15 and B 7, while A, B, A would give three records.
    if (!open || k != groupKey) {
      Status s = closeGroup();
      if (!s.ok()) return s;
      s = dst->appendBlank();
      for (size_t i = 0; i < pos.size() && s.ok(); ++i) s = MoveField(src, pos[i], *dst, static_cast<int>(i + 1));
      if (!s.ok()) return s;
      std::fill(totals.begin(), totals.end(), 0.0);
      groupKey = k;
      open = true;
    }
    // The group's first record is added here as well, which is why the totals start from zero and
    // not from its copied values.
    for (size_t i = 0; i < sums.size(); ++i) totals[i] += src.getNumber(pos[static_cast<size_t>(sums[i])]);
    return Status::Ok();
  });
  // No key change follows the last group, so it is closed here. With no qualifying records this
  // does nothing.
  if (st.ok()) st = closeGroup();
  return Finish(dst, st);
}

Status CopyToSdf(Table& src, const std::string& path, const CopyOptions& options) {
  std::vector<int> pos;
  Status st = SelectFields(src, options.fields, &pos);
  if (!st.ok()) return st;
  File out;
  st = out.create(path);
  if (!st.ok()) return st;
  std::string line, buffer;
  int64_t written = 0;
  st = Scan(src, options, [&]() -> Status {
    line.clear();
    for (int p : pos)
      if (src.field(p).type != 'M') line.append(src.getRaw(p));
    line.append("\r\n");
    buffer.append(line);
    // Lines are gathered into blocks of at least 64 KB to save writes, and written keeps the file
    // offset of the next block.
    if (buffer.size() >= 65536) {
      Status s = out.writeAt(written, buffer.data(), buffer.size());
      written += static_cast<int64_t>(buffer.size());
      buffer.clear();
      return s;
    }
    return Status::Ok();
  });
  // The marker joins whatever is still buffered, so even an export without records writes one
  // byte.
  buffer.push_back(static_cast<char>(format::kEofMarker));
  if (st.ok()) st = out.writeAt(written, buffer.data(), buffer.size());
  return st;
}

Status AppendFromSdf(Table& dst, const std::string& path) {
  File in;
  Status st = in.open(path, false);
  if (!st.ok()) return st;
  int64_t size = 0;
  st = in.size(&size);
  if (!st.ok()) return st;
  std::string text(static_cast<size_t>(size), '\0');
  st = in.readAt(0, text.data(), text.size());
  if (!st.ok()) return st;
  size_t eofAt = text.find(static_cast<char>(format::kEofMarker));
  // Everything from the first end marker on is dropped, so the marker does not become a record of
  // its own.
  if (eofAt != std::string::npos) text.resize(eofAt);
  size_t start = 0;
  while (start < text.size() && st.ok()) {
    size_t nl = text.find('\n', start);
    // A last line without a line feed still counts. An empty line between others appends a blank
    // record.
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    st = dst.appendBlank();
    size_t at = 0;
    for (int p = 1; p <= dst.fieldCount() && st.ok(); ++p) {
      const FieldInfo& f = dst.field(p);
      // Memo fields take no width in the line, matching what CopyToSdf writes.
      if (f.type == 'M') continue;
      // The test guards substr, which throws when the start lies past the end. A short line thus
      // leaves its remaining fields blank, and a field cut off midway takes what there is.
      std::string_view piece = at < line.size() ? line.substr(at, static_cast<size_t>(f.len)) : std::string_view();
      at += static_cast<size_t>(f.len);
      std::string t = xpr::trimField(piece);
      if (t.empty()) continue;
      switch (f.type) {
        case 'N': st = dst.putNumber(p, ParseDbfNumber(t)); break;
        case 'D': st = dst.putDate(p, ParseDbfDate(t)); break;
        case 'L': st = dst.putLogical(p, ParseDbfLogical(t[0])); break;
        // Text goes in untrimmed, so leading blanks inside the column are kept.
        default: st = dst.putRaw(p, piece); break;
      }
    }
    if (st.ok()) st = dst.flush();
  }
  if (st.ok()) st = dst.commit();
  return st;
}

}  // namespace rt::dbf
