/*
 * Describes the fields that follow NB_UPD in the current table and builds the pieces that edit and
 * browse them. The structure is read into SupplementaryField records, which are packed into
 * runtime arrays for scripts. The other functions take those arrays back to read or write values,
 * append labels and GETs to a window's item list, or make browse columns. Values live in the
 * runtime array itself, so a GET, a read and a write by name all work on the same element. The
 * last functions fit columns to the console width, measuring them by their headings.
 */
#include "catalogues/csupl.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "tables/dictrec.hpp"
#include "tables/tablemod.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/records.hpp"
#include "ui/ymes.hpp"

namespace catalogues {

namespace {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;

constexpr std::size_t kRubricWidth = 12;
constexpr int kLabelWidth = 10;
// The label starts in column 1 and takes kLabelWidth characters plus a colon, that is columns 1 to
// 11; column 12 stays blank before the field.
constexpr int kFieldColumn = 13;

using rt::xpr::upperAscii;
using rt::xpr::lowerAscii;
std::string capitalised(const std::string& s) {
  if (s.empty()) return s;
  return upperAscii(s.substr(0, 1)) + lowerAscii(s.substr(1));
}
using rt::xpr::padRight;

struct Rubric {
  std::string name;
  bool codes = false;
  int width = 0;
};

// The dictionary rubric named like the field: by the index first, then
// ignoring case.
std::optional<Rubric> rubricNamed(const std::string& field) {
  if (startup::slotOf("dict") == 0) return std::nullopt;
  const int area = startup::areas().selected();
  // The save list passes from Y_USEALIAS to Y_CLOSEALIAS, so both calls must get the same one. The
  // selected area is put back separately on each way out after this point.
  auto save = std::make_shared<ValueVector>();
  if (!startup::Y_USEALIAS({"dict"}, save, "R")) {
    startup::areas().select(area);
    return std::nullopt;
  }
  std::optional<Rubric> found;
  if (dbf::Table* t = startup::areas().byAlias("dict")) {
    const std::uint32_t pos = t->recNo();
    const int order = t->order();
    // Copies what is needed while the row is current, because the record moves and dict is
    // released before the result is used.
    auto take = [&] {
      Rubric r;
      r.name = std::string(t->getString(t->fieldPos("RUB")));
      const int up = t->fieldPos("UPPER"), lung = t->fieldPos("LUNG");
      r.codes = up > 0 && t->getLogical(up);
      r.width = lung > 0 ? static_cast<int>(t->getNumber(lung)) : 0;
      found = r;
    };
    const std::string key = padRight(field, kRubricWidth);
    if (t->orderCount() > 0) {
      t->setOrder(1);
      t->seek(key, false);
      if (t->found() && !t->eof()) take();
    }
    if (!found) {
      // supplementaryFields passes upper-case names, so a rubric stored as "Moneda" is matched
      // here for the field MONEDA. The scan runs in record order and takes the first match.
      t->setOrder(0);
      for (t->goTop(); !t->eof(); t->skip(1))
        if (upperAscii(padRight(std::string(t->getString(t->fieldPos("RUB"))), kRubricWidth)) == upperAscii(key)) {
          take();
          break;
        }
    }
    // The order and the record go back before the release, for the sake of a caller that had dict
    // open already.
    t->setOrder(order);
    t->goTo(pos);
  }
  startup::Y_CLOSEALIAS({"dict"}, save);
  startup::areas().select(area);
  return found;
}

std::string characterPicture(int width, const std::optional<Rubric>& rubric, int formWidth) {
  const bool codes = rubric && rubric->codes;
  std::string pic;
  if (rubric && !codes && rubric->width > 0) {
    const int step = rubric->width + 1;
    const std::string term = std::string(static_cast<std::size_t>(rubric->width), 'X') + ",";
    // n terms with commas between them take n * step - 1 characters: with terms of 3, a field of
    // 11 gives 12 / 4 = 3 terms, "XXX,XXX,XXX". A field of 3 gives one term without a comma.
    if ((width + 1) % step == 0) {
      for (int i = 0; i < (width + 1) / step; ++i) pic += term;
      pic.pop_back();
    } else if (width % step == 0) {
      for (int i = 0; i < width / step; ++i) pic += term;
    }
  }
  // Also taken when the width fits no whole number of terms. Code rubrics get '!', which turns
  // typed letters into capitals.
  if (pic.empty()) pic = std::string(static_cast<std::size_t>(width), codes ? '!' : 'X');
  const int room = formWidth - 16;
  // A picture longer than the room scrolls inside it: on a form 80 wide the room is 64, so a field
  // of 100 gets "@xS64 " before its mask.
  if (static_cast<int>(pic.size()) > room) return (codes ? "@S" : "@xS") + std::to_string(room) + " " + pic;
  return codes ? pic : "@x " + pic;
}

Value emptyOf(char type, int width) {
  switch (type) {
    case 'N': return Value::number(0);
    case 'D': return Value::date(0);
    case 'L': return Value::logical(false);
    // The text is blank to the full field width, so the field can be typed in over its whole
    // length.
    default: return Value::text(std::string(static_cast<std::size_t>(width), ' '));
  }
}

std::vector<SupplementaryField> fieldsFrom(const Value& v) {
  std::vector<SupplementaryField> out;
  if (!v.isArray()) return out;
  for (const Value& e : *v.arr()) {
    // Entries that are too short are dropped, so positions in the result may differ from those in
    // the array. Code that needs a given position must pick the entry first, as fnCsgeta does.
    if (!e.isArray() || e.arr()->size() < kSupplementarySize) continue;
    const ValueVector& a = *e.arr();
    auto at = [&a](SupplementaryEl n) -> const Value& { return a[static_cast<std::size_t>(n - 1)]; };
    auto text = [&at](SupplementaryEl n) { return at(n).isText() ? at(n).str() : std::string(); };
    auto number = [&at](SupplementaryEl n) { return at(n).isNumber() ? rt::xpr::toInt(at(n).num()) : 0; };
    SupplementaryField f;
    f.name = text(kSfName);
    // A missing or empty type counts as character. The field number and the value are not copied
    // into the record; the callers here take the value from the array.
    f.type = at(kSfType).isText() && !at(kSfType).str().empty() ? at(kSfType).str()[0] : 'C';
    f.width = number(kSfWidth);
    f.label = text(kSfLabel);
    f.picture = text(kSfPicture);
    f.rubric = text(kSfRubric);
    f.codes = at(kSfCodes).isLogical() && at(kSfCodes).logical();
    f.termWidth = number(kSfTermWidth);
    f.order = number(kSfOrder);
    out.push_back(std::move(f));
  }
  return out;
}

// The position (1-based) of the named field in the list; 0 when absent.
int indexOf(const Value& fields, const Value& name) {
  if (!fields.isArray() || !name.isText()) return 0;
  const std::string wanted = upperAscii(rt::xpr::trimBoth(name.str()));
  int n = 0;
  for (const Value& e : *fields.arr()) {
    // Counts malformed entries as well, so that the result indexes the script's own array. With
    // duplicate names the first one wins.
    ++n;
    if (e.isArray() && !e.arr()->empty() && (*e.arr())[kSfName - 1].isText() &&
        upperAscii(rt::xpr::trimBoth((*e.arr())[kSfName - 1].str())) == wanted)
      return n;
  }
  return 0;
}

using rt::xpr::nativeBlock;

// Whether the term exists in the rubric.
bool termExists(const std::string& rubric, const std::string& term) {
  // A blank term passes, so a field checked against the dictionary may be left empty.
  if (rt::xpr::trimBoth(term).empty()) return true;
  return tables::dictLookup(padRight(rubric, kRubricWidth) + term, nullptr, nullptr);
}

Value fnCsupl(Args& a) {
  // Without a number the character fields get no picture; date, numeric and logical fields have
  // theirs either way.
  std::optional<int> width;
  if (a[1].isNumber()) width = rt::xpr::toInt(a[1].num());
  return fieldsValue(supplementaryFields(width));
}

Value fnCsvread(Args& a) {
  const int n = indexOf(a[1], a[2]);
  // An unknown name gives an empty value, so a caller that must tell it from an empty field asks
  // Y_CSINDEX first.
  return n ? ui::el((*a[1].arr())[static_cast<std::size_t>(n - 1)], kSfValue) : Value();
}

Value fnCsvwrite(Args& a) {
  const int n = indexOf(a[1], a[2]);
  if (!n) return Value::logical(false);
  // Stored as given, with no check against the field's type or width.
  ui::el((*a[1].arr())[static_cast<std::size_t>(n - 1)], kSfValue) = a[3];
  return Value::logical(true);
}

Value fnCsindex(Args& a) { return Value::number(indexOf(a[1], a[2])); }

Value fnCssaya(Args& a) {
  if (!a[3].isArray()) return Value();
  // The number is formatted now and captured as text, so later changes of the argument do not show
  // on the form.
  const std::string hidden = rt::xpr::formatNumber(a[1].isNumber() ? a[1].num() : 0, 2, 0);
  a[3].arr()->push_back(entry::newSayItem(a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : 0, 1,
                                          Value::block(rt::xpr::makeNativeBlock([hidden](std::span<const Value>) {
                                            return Value::text("Campuri neafisate: " + hidden);
                                          }))));
  return Value();
}

// CS_COMPRESS: the items from the row at the head of aRows on move up a row.
Value fnCompress(Args& a) {
  if (!a[1].isArray() || !a[2].isArray() || a[2].arr()->empty() || !(*a[2].arr())[0].isNumber())
    return Value::logical(false);
  const int from = rt::xpr::toInt((*a[2].arr())[0].num());
  // The head is used up even when no item moves, so repeated calls work through the list. The
  // remaining row numbers are left as they are.
  a[2].arr()->erase(a[2].arr()->begin());
  bool moved = false;
  for (const Value& item : *a[1].arr()) {
    // The list mixes GET objects and say arrays, which keep their row in different places. With
    // head row 5, items on rows 4, 5 and 6 end on 4, 4 and 5.
    if (entry::GetObject* g = entry::asGet(item)) {
      if (g->row >= from) {
        --g->row;
        moved = true;
      }
    } else if (item.isArray() && !item.arr()->empty() && (*item.arr())[entry::kSRow - 1].isNumber() &&
               (*item.arr())[entry::kSRow - 1].num() >= from) {
      ui::el(item, entry::kSRow) = Value::number((*item.arr())[entry::kSRow - 1].num() - 1);
      moved = true;
    }
  }
  return Value::logical(moved);
}

Value fnCsgeta(Args& a) {
  const Value& status = a[3];
  // -1 means that no separate status was given for dictionary terms, and the field status then
  // serves for them too.
  int fieldStatus = 0, dictStatus = -1;
  if (status.isNumber()) {
    fieldStatus = rt::xpr::toInt(status.num());
  } else if (status.isArray() && !status.arr()->empty() && (*status.arr())[kCsFieldStatus - 1].isNumber()) {
    fieldStatus = rt::xpr::toInt((*status.arr())[kCsFieldStatus - 1].num());
    if (status.arr()->size() >= kCsTermStatus && (*status.arr())[kCsTermStatus - 1].isNumber())
      dictStatus = rt::xpr::toInt((*status.arr())[kCsTermStatus - 1].num());
  } else {
    // A status of any other form ends the program; the checks below merely return and add nothing
    // to the list.
    startup::fatal(1, "parametru stare in y_csGetA()");
  }
  const int index = a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0;
  const int row = a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : 0;
  if (!a[4].isArray() || !a[5].isArray() || index < 1 || index > static_cast<int>(a[5].arr()->size())) return Value();
  // The copied Value refers to the same array as the script's list. The blocks below capture it,
  // which keeps the entry alive as long as the GET and makes edits visible to Y_CSVREAD.
  Value entryValue = (*a[5].arr())[static_cast<std::size_t>(index - 1)];
  // Converted alone so that a malformed entry elsewhere in the list cannot shift the position.
  std::vector<SupplementaryField> one = fieldsFrom(Value::array({entryValue}));
  if (one.empty()) return Value();
  const SupplementaryField& f = one.front();
  a[4].arr()->push_back(entry::newSayItem(row, 1, Value::block(rt::xpr::makeNativeBlock(
                                                       [label = padRight(f.label, kLabelWidth) + ":"](
                                                           std::span<const Value>) { return Value::text(label); }))));
  // Called with an argument the block stores it, and it returns the current value in both cases.
  Value block = nativeBlock([entryValue](std::span<const Value> v) -> Value {
    Value& slot = ui::el(entryValue, kSfValue);
    if (!v.empty()) slot = v[0];
    return slot;
  });
  auto g = std::make_shared<entry::GetObject>(row, kFieldColumn, block, lowerAscii(f.name), f.picture);
  Value f1;
  const bool rubric = !rt::xpr::trimBoth(f.rubric).empty();
  // A field of 3 with terms of 3 holds one term and is checked on leaving; a field of 11 with
  // terms of 3 holds a list, which gets the help but no check. A code rubric counts as a single
  // term at any width.
  const bool single = rubric && (f.width == f.termWidth || f.codes);
  int getStatus = fieldStatus;
  if (rubric && single) {
    const std::string rub = f.rubric;
    g->postBlock = nativeBlock([entryValue, rub](std::span<const Value>) {
      const Value& v = ui::el(entryValue, kSfValue);
      const bool ok = termExists(rub, v.isText() ? v.str() : "");
      // The message goes to the GET being edited at that moment, found when the block runs, since
      // the block does not hold its own GET.
      if (!ok)
        if (entry::GetObject* act = entry::asGet(entry::activeGet()))
          ui::el(act->cargo, entry::kCargoError) = Value::text("Termen INEXISTENT in DICTIONAR !");
      return Value::logical(ok);
    });
    f1 = tables::kit::rubricTermsHelp(rub, true);
    // The dictionary status replaces the field status for single terms only; lists and plain
    // fields keep the latter.
    if (dictStatus >= 0) getStatus = dictStatus;
  } else if (rubric) {
    f1 = tables::kit::rubricTermsHelp(f.rubric, false);
  } else if (f.type == 'D') {
    f1 = tables::kit::calendarHelp();
  }
  // The message offering F1 is chosen only when a help block was set above.
  g->cargo = entry::newCargo(Value::text(std::string(f1.isBlock() ? entry::kMesF1Esc : entry::kMesEsc)), f1, getStatus);
  Value get = Value::object(g);
  entry::setGetStatus(get, getStatus, true, true);
  a[4].arr()->push_back(get);
  return Value();
}

// Y_CSFCOL: the browse columns of the supplementary fields; with `usedWidth`
// a number, only those that fit beside that many columns already taken.
Value supplementaryColumns(const Value& fieldList, const Value& usedWidth) {
  ValueVector cols;
  const auto fields = fieldsFrom(fieldList);
  const int maxCol = rt::term::console().maxCol();
  int used = usedWidth.isNumber() ? rt::xpr::toInt(usedWidth.num()) : 0;
  for (const SupplementaryField& f : fields) {
    std::string heading = f.label;
    // A group's first field has the group name before the colon in its label; the browse shows
    // just the part after it.
    if (auto colon = heading.find(':'); colon != std::string::npos) heading = heading.substr(colon + 1);
    heading = rt::xpr::trimBoth(heading);
    // Dates need 10 characters for the form built below. Character columns are cut to 20 unless
    // the heading is longer, and the other types take their full width.
    int width = f.type == 'D' ? 10
                : f.type == 'C' ? std::max(static_cast<int>(heading.size()), std::min(20, f.width))
                                : std::max(static_cast<int>(heading.size()), f.width);
    if (usedWidth.isNumber()) {
      // Each column costs its width and a separator. On 80 columns with 60 taken, a width of 19
      // still fits (60 + 19 + 1 = 80) and 20 does not. The first that fails ends the list, even if
      // a later one is narrower.
      if (used + width + 1 > maxCol + 1) break;
      used += width + 1;
    }
    const std::string field = f.name;
    std::string expr, picture, pred;
    // Codes and indexed fields are compared as typed, while other text is searched ignoring case
    // and anywhere in the value.
    const bool keepCase = f.codes || f.order > 0;
    switch (f.type) {
      case 'N':
        expr = field;
        picture = f.picture;
        pred = "{|v, t| Y_FNUM(v, t)}";
        break;
      case 'L':
        expr = "IIF(" + field + ", 'D', 'N')";
        picture = "!";
        pred = "{|v, t| v = TRIM(t)}";
        break;
      case 'D':
        // Built from DTOS so that the text does not depend on the date format setting: 5 March
        // 2024 shows as 2024.03.05.
        expr = "LEFT(DTOS(" + field + "),4)+'.'+SUBSTR(DTOS(" + field + "),5,2)+'.'+RIGHT(DTOS(" + field + "),2)";
        pred = "{|v, t| v = TRIM(t)}";
        break;
      default:
        expr = "LEFT(" + field + ", " + std::to_string(width) + ")";
        picture = std::string(static_cast<std::size_t>(width), f.codes ? '!' : 'X');
        pred = keepCase ? "{|v, t| v = TRIM(t)}" : "{|v, t| UPPER(TRIM(t)) $ UPPER(v)}";
        break;
    }
    // Centres the heading: "Cod" in a width of 8 gets (8 - 3) / 2 = 2 blanks in front and 3
    // behind.
    const std::size_t pad = heading.size() < static_cast<std::size_t>(width)
                                ? (static_cast<std::size_t>(width) - heading.size()) / 2
                                : 0;
    // The padding to the full width must stay, because columnsWidth measures a column by the
    // length of its heading.
    std::string centred = padRight(std::string(pad, ' ') + heading, static_cast<std::size_t>(width));
    Value f1;
    if (!rt::xpr::trimBoth(f.rubric).empty()) f1 = tables::kit::rubricTermsHelp(f.rubric, false);
    else if (f.type == 'N') f1 = rt::xpr::compileBlock("{|c| Y_HNUM(c)}");
    else if (f.type == 'L') f1 = rt::xpr::compileBlock("{|c| Y_HLOGIC(c)}");
    else if (f.type == 'D') f1 = rt::xpr::compileBlock("{|c| Y_HDATE(c)}");
    else f1 = rt::xpr::compileBlock(keepCase ? "{|c| Y_HCODE(c)}" : "{|c| Y_HNAME(c)}");
    // The order is passed on only when the field has an index; otherwise the element stays empty.
    cols.push_back(entry::newFColumn(Value::text(centred), rt::xpr::compileBlock("{|| " + expr + "}"),
                                     Value::text(picture), Value::text(keepCase ? "C" : ""),
                                     rt::xpr::compileBlock(pred), Value::text(""),
                                     f.order > 0 ? Value::number(f.order) : Value{}, f1, {}));
  }
  return Value::array(std::move(cols));
}

Value fnCsfcol(Args& a) { return supplementaryColumns(a[1], a[2]); }

// The screen width a list of browse columns takes: each heading and a separator.
int columnsWidth(const ValueVector& cols) {
  int w = 0;
  for (const Value& c : cols) {
    const Value h = c.isArray() && !c.arr()->empty() ? (*c.arr())[entry::kCHeading - 1] : Value();
    // A column without a text heading counts as its separator alone.
    w += (h.isText() ? static_cast<int>(h.str().size()) : 0) + 1;
  }
  return w;
}
std::string squeezed(const std::string& s) {
  // Undoes the centring and the case, so "  Cod   " compares equal to a name given as "cod".
  std::string out;
  for (char c : s)
    if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Y_CSHCOL: the columns of the named fields appended while they fit.
Value fnCshcol(Args& a) {
  if (!a[2].isArray() || !a[3].isArray()) return Value();
  std::vector<std::string> names;
  for (const Value& n : *a[2].arr())
    if (n.isText()) names.push_back(squeezed(n.str()));
  // No width limit is given here, because the room depends on the columns already in the target
  // and is checked one by one below.
  Value all = supplementaryColumns(a[1], {});
  if (!all.isArray()) return Value();
  const int room = rt::term::console().maxCol() + 1;
  // Columns come in the order of the table's fields, whatever the order of the names. The names
  // are matched with the headings, so a group field is named without its prefix.
  for (const Value& c : *all.arr()) {
    const Value h = (*c.arr())[entry::kCHeading - 1];
    if (std::find(names.begin(), names.end(), squeezed(h.isText() ? h.str() : "")) == names.end()) continue;
    // The fit is tried on a copy, so the script's list is unchanged when the column is too wide.
    ValueVector next = *a[3].arr();
    next.push_back(c);
    if (columnsWidth(next) > room) break;
    a[3].arr()->push_back(c);
  }
  return Value();
}

// Y_CSDCOL: columns dropped in priority order (1 first) until they fit.
Value fnCsdcol(Args& a) {
  if (!a[1].isArray() || !a[2].isArray()) return Value();
  ValueVector& cols = *a[1].arr();
  // Works on a copy, leaving the script's priorities alone. Sizing it to the columns gives those
  // without an entry an empty priority, which means they are never dropped.
  ValueVector prio = *a[2].arr();
  prio.resize(cols.size());
  const int room = rt::term::console().maxCol() + 1;
  // With priorities 2, none, 1 the third column goes first, then the first if the rest is still
  // too wide; the second stays.
  for (int level = 1; columnsWidth(cols) > room; ++level) {
    bool any = false;
    for (std::size_t i = 0; i < prio.size(); ++i) {
      // Columns of a later level are noted in `any` before being passed over, so that gaps between
      // the levels do not end the loop early.
      if (!prio[i].isNumber() || prio[i].num() < level) continue;
      any = true;
      if (rt::xpr::toInt(prio[i].num()) != level) continue;
      // Both lists must lose the same position, or the later priorities would apply to the wrong
      // columns.
      cols.erase(cols.begin() + static_cast<std::ptrdiff_t>(i));
      prio.erase(prio.begin() + static_cast<std::ptrdiff_t>(i));
      // Another column has moved into this position and must be looked at too. At 0 the unsigned
      // index wraps, and the loop's increment brings it back to 0.
      --i;
      if (columnsWidth(cols) <= room) return Value();
    }
    // No droppable column is left, so the list stays wider than the screen.
    if (!any) break;
  }
  return Value();
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"Y_CSHCOL", fnCshcol},   {"Y_CSDCOL", fnCsdcol},
    {"Y_CSUPL", fnCsupl},     {"Y_CSVREAD", fnCsvread}, {"Y_CSVWRITE", fnCsvwrite}, {"Y_CSINDEX", fnCsindex},
    {"Y_CSSAYA", fnCssaya},   {"CS_COMPRESS", fnCompress}, {"Y_CSGETA", fnCsgeta}, {"Y_CSFCOL", fnCsfcol}};

}  // namespace

std::vector<SupplementaryField> supplementaryFields(std::optional<int> formWidth) {
  std::vector<SupplementaryField> out;
  dbf::Table* t = startup::areas().table(0);
  if (!t) return out;
  const int count = t->fieldCount();
  int counter = 0;
  // Stops at the first NB_UPD; all fields up to and including it belong to the table's fixed part.
  for (int i = 1; i <= count && !counter; ++i)
    if (upperAscii(t->field(i).name) == "NB_UPD") counter = i;
  if (!counter) {
    const int area = startup::areas().selected();
    std::string user = area <= startup::catalogueSize() ? startup::currentUserName() : startup::areas().alias(area);
    startup::fatal(1, "structura eronata: " + user);
  }
  std::string groupPrefix, groupLabel;
  bool firstOfGroup = false;
  for (int i = counter + 1; i <= count; ++i) {
    const auto& info = t->field(i);
    const std::string name = upperAscii(info.name);
    const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(info.type)));
    // Memo fields are left out of the list altogether.
    if (type == 'M') continue;
    // A logical "X_NAME" followed by a field beginning "X_" heads a group.
    if (type == 'L' && name.size() > 2 && name[1] == '_' && i < count &&
        upperAscii(t->field(i + 1).name).compare(0, 2, name.substr(0, 2)) == 0) {
      groupPrefix = name.substr(0, 2);
      // F_FISCAL heading F_COD and F_DATA gives "Fiscal  :" (8 characters and a colon), hence the
      // labels "Fiscal  :Cod" and, under it, nine blanks and "Data".
      groupLabel = padRight(upperAscii(name.substr(2, 1)) + lowerAscii(name.substr(3)), 8) + ":";
      firstOfGroup = true;
      continue;
    }
    SupplementaryField f;
    f.name = name;
    f.type = type;
    f.width = info.len;
    f.fieldNo = i;
    if (!groupPrefix.empty() && name.compare(0, 2, groupPrefix) == 0) {
      f.label = (firstOfGroup ? groupLabel : std::string(groupLabel.size(), ' ')) + capitalised(name.substr(2));
      firstOfGroup = false;
    } else {
      // The first field without the prefix closes the group, so a later field beginning with it is
      // labelled by its whole name.
      groupPrefix.clear();
      f.label = capitalised(name);
    }
    f.value = emptyOf(type, info.len);
    if (type == 'C') {
      std::optional<Rubric> rubric = rubricNamed(name);
      if (rubric) {
        f.rubric = padRight(rubric->name, kRubricWidth);
        f.codes = rubric->codes;
        f.termWidth = rubric->width;
      }
      if (formWidth) f.picture = characterPicture(info.len, rubric, *formWidth);
    } else if (type == 'D') {
      f.picture = "@D";
    } else if (type == 'N') {
      // The length includes the decimal point: 10 with 2 decimals gives seven nines, the point and
      // two nines. At least one digit is kept before the point.
      f.picture = info.dec > 0 ? std::string(static_cast<std::size_t>(std::max(info.len - info.dec - 1, 1)), '9') +
                                     "." + std::string(static_cast<std::size_t>(info.dec), '9')
                               : std::string(static_cast<std::size_t>(info.len), '9');
    } else if (type == 'L') {
      f.picture = "@L";
    }
    f.order = startup::Y_GETINDORD(name);
    out.push_back(std::move(f));
  }
  return out;
}

Value fieldsValue(const std::vector<SupplementaryField>& fields) {
  // The elements must stand in the order of SupplementaryEl, since fieldsFrom and the scripts read
  // them by number.
  ValueVector out;
  for (const SupplementaryField& f : fields)
    out.push_back(Value::array({Value::text(f.name), Value::text(std::string(1, f.type)), Value::number(f.width),
                                Value::number(f.fieldNo), Value::text(f.label), f.value, Value::text(f.picture),
                                Value::text(f.rubric), Value::logical(f.codes), Value::number(f.termWidth),
                                Value::number(f.order)}));
  return Value::array(std::move(out));
}

void RegisterSupplementaryFields() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace catalogues
