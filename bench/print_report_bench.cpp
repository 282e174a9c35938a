// Measures the report engine: a 100,000-record listing of a table grouped
// by category (100 categories, a wrapped text column, numeric and text
// totals per group and overall) written as a disk listing, in records per
// second, against writing the same bytes line by line with one fwrite loop.
// Report the ratio report/fwrite.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/registerall.hpp"
#include "bench_tables.hpp"
#include "print/print.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/screen.hpp"

namespace {

using benchtables::Must;
using rt::xpr::Value;
using rt::xpr::ValueVector;

// Times a full print run, then the bare writing of the file it produced. Both benchmarks share one
// World, which sets up process-wide state: the console, the registered functions, the settings and
// the selected work area. The code blocks in listing() name fields such as CAT without a table, so
// ITEMS must stay the selected area while a report runs. Each run rewinds that table, builds a new
// print object and passes it through beginPrint, report and endPrint in that order.
constexpr int kRecords = 100000;

// Each record is a list of field name and text pairs, written by field position after a blank
// append. Fields that a record leaves out keep their blank value, and an empty list of records
// leaves an empty table.
void makeTable(const std::string& path, const std::vector<rt::dbf::FieldSpec>& fields,
               const std::vector<std::vector<std::pair<const char*, std::string>>>& records) {
  Must(rt::dbf::Table::Create(path, fields));
  std::unique_ptr<rt::dbf::Table> t;
  rt::dbf::OpenOptions o;
  o.shared = false;
  Must(rt::dbf::Table::Open(path, o, &t));
  for (const auto& r : records) {
    Must(t->appendBlank());
    for (const auto& [name, value] : r) Must(t->putString(t->fieldPos(name), value));
  }
  Must(t->close());
}

// A started database whose listings directory is the database itself.
struct World {
  std::string dir;
  World() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal. The slash added below lets file names be joined on directly.
    char pattern[] = "/tmp/ytav-printbench-XXXXXX";
    dir = std::string(mkdtemp(pattern)) + "/";
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::make_unique<rt::term::HeadlessBackend>()));
    app::RegisterAll();
    startup::useTestEndHooks();
    *rt::xpr::declarePublic("Y_APPLCODE") = Value::text("B");
    std::vector<rt::dbf::FieldSpec> catalogue = {
        {"ALIAS", 'C', 8, 0}, {"NAME", 'C', 12, 0}, {"PATH", 'C', 40, 0}, {"USER", 'C', 30, 0}, {"OPEN", 'C', 10, 0}};
    // Adds INDF1 to INDF8 and then INDK1 to INDK8, which makes 21 fields with the five above.
    for (int i = 1; i <= 8; ++i) catalogue.push_back({"INDF" + std::to_string(i), 'C', 12, 0});
    for (int i = 1; i <= 8; ++i) catalogue.push_back({"INDK" + std::to_string(i), 'C', 60, 0});
    makeTable(dir + "FILES.DBF", catalogue,
              {{{"ALIAS", "comp"}, {"NAME", "SOCIET"}}, {{"ALIAS", "apl"}, {"NAME", "APLIC"}},
               {{"ALIAS", "lst"}, {"NAME", "LISTE"}}, {{"ALIAS", "tmp"}, {"PATH", "TMP"}}});
    std::filesystem::create_directories(dir + "TMP");
    makeTable(dir + "APLIC.DBF", {{"CODE", 'C', 1, 0}, {"NAME", 'C', 30, 0}, {"COLOR", 'C', 8, 0}},
              {{{"CODE", "B"}, {"NAME", "Situatii"}}});
    makeTable(dir + "LISTE.DBF",
              {{"APPL_CODE", 'C', 1, 0}, {"LISTCODE", 'C', 8, 0}, {"LISTNAME", 'C', 25, 0}, {"LDATE", 'D', 8, 0},
               {"LTIME", 'C', 5, 0}, {"PG_WIDTH", 'N', 4, 0}, {"PG_LEN", 'N', 4, 0}, {"PG_NB", 'N', 5, 0},
               {"LPRT", 'C', 10, 0}, {"LPAP", 'C', 10, 0}, {"LSEQ", 'N', 5, 0}, {"NB_UPD", 'N', 3, 0}},
              {});
    ui::setColourLoadStandIn([](const std::string&, const std::string&) {});
    // The catalogue and the tables it names are already on disk when startup is given the
    // directory.
    startup::Y_BEGIN(dir, {}, false);
    rt::xpr::settings().exclusive = false;
    std::string table = dir + "ITEMS.DBF";
    Must(rt::dbf::Table::Create(table, {{"CAT", 'C', 2, 0}, {"NAME", 'C', 30, 0}, {"QTY", 'N', 9, 2}, {"UNIT", 'C', 3, 0}}));
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    o.shared = false;
    Must(rt::dbf::Table::Open(table, o, &t));
    // Categories are written in ascending blocks, so each group is one unbroken run. With 100,000
    // records a block is 1,000 long: record 999 gets "00", 1000 gets "01" and 99999 gets "99". Two
    // digits and the terminator just fill cat; more than 100 categories would need a wider buffer
    // and field.
    for (int i = 0; i < kRecords; ++i) {
      Must(t->appendBlank());
      char cat[3];
      std::snprintf(cat, sizeof cat, "%02d", i / (kRecords / 100));
      Must(t->putString(1, cat));
      // The longest text, with a five-digit number, is 15 + 5 + 10 = 30 characters, exactly the
      // width of NAME.
      Must(t->putString(2, "article number " + std::to_string(i) + " long name"));
      Must(t->putNumber(3, (i % 1000) / 8.0));
      Must(t->putString(4, i % 3 ? "KG" : "BUC"));
    }
    // The exclusive handle is closed before the work area opens the same file.
    Must(t->close());
    int area = startup::areas().freeArea();
    Must(startup::areas().use(area, table, "ITEMS", 0, true));
    startup::areas().select(area);
  }
};

World& world() {
  static World w;
  return w;
}

Value block(const char* text) { return rt::xpr::compileBlock(text); }

Value listing() {
  // The order of the columns matters: the totals arrays of both groups below have one entry for
  // each, with a number in the third place for QTY and a text in the fourth for UNIT.
  Value cols = Value::array({print::newColumn(Value::text("Cat"), block("{|| CAT}")),
                             print::newColumn(Value::text("Denumire            "), block("{|| NAME}"), {},
                                              Value::text(" ")),
                             print::newColumn(Value::text("   Cantitate"), block("{|| QTY}"), Value::text("9999999.99")),
                             print::newColumn(Value::text(" UM"), block("{|| UNIT}"))});
  // The key !EOF() is the same for every record, so this group spans the whole table and gives the
  // overall total.
  Value all = print::newGroup({}, block("{|| 'TOTAL GENERAL'}"), block("{|| !EOF()}"), {},
                              Value::array({Value(), Value(), Value::number(0), Value::text("U")}));
  // The key is CAT, so a new group starts where the category changes; for key "07" the closing
  // text is "Total 07".
  Value cat = print::newGroup(block("{|f, k| 'Categoria ' + k}"), block("{|x, k| 'Total ' + k}"), block("{|| CAT}"),
                              {}, Value::array({Value(), Value(), Value::number(0), Value::text("")}));
  print::PrintDesign design;
  design.flags = "D";
  // The listing is read back as BENCH.LST, so a change here must be made in both benchmarks too.
  design.code = "BENCH";
  design.header = Value::text("Firma");
  design.columns = cols;
  design.groups = Value::array({all, cat});
  design.pageLen = 66;
  design.ejectMode = Value::logical(true);
  return print::newPrint(design);
}

void BM_GroupedListingToFile(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    // Every pass has to start at the first record, wherever the pass before left the table.
    startup::areas().table()->goTop();
    Value obj = listing();
    print::beginPrint(obj);
    print::report(obj, Value());
    print::endPrint(obj);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(w.dir + "BENCH.LST"));
}
BENCHMARK(BM_GroupedListingToFile)->Unit(benchmark::kMillisecond);

// The same bytes, cut at the line ends, written with one fwrite loop.
void BM_SameBytesWithFwrite(benchmark::State& state) {
  World& w = world();
  // When the report benchmark has not run, as under a filter, the listing is made here once,
  // outside the timing.
  if (!std::filesystem::exists(w.dir + "BENCH.LST")) {
    startup::areas().table()->goTop();
    Value obj = listing();
    print::beginPrint(obj);
    print::report(obj, Value());
    print::endPrint(obj);
  }
  std::ifstream in(w.dir + "BENCH.LST", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  // Each piece keeps its line end, and a tail without one becomes the last piece, so the pieces
  // joined give back the same bytes. For "ab\r\ncd" the cuts are 0 to 4 and 4 to 6.
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find("\r\n", at);
    end = end == std::string::npos ? bytes.size() : end + 2;
    lines.push_back(bytes.substr(at, end - at));
    at = end;
  }
  for (auto _ : state) {
    // Opening and closing are timed too, since fclose writes out what stdio still buffers; "wb"
    // empties the copy on each pass.
    FILE* f = std::fopen((w.dir + "COPY.LST").c_str(), "wb");
    for (const std::string& line : lines) std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
  // Counts table records and not lines, so the rate compares directly with the report's.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}
BENCHMARK(BM_SameBytesWithFwrite)->Unit(benchmark::kMillisecond);

}  // namespace
