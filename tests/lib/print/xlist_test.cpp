// The print dialog's rules that do not need a screen: destinations, the
// selection title from a browse's filters, the company header, the first
// letter in lower case; and the dialog itself refusing a listing wider than
// the paper, then printing to the screen destination.
#include "print_fixture.hpp"
#include "entry/fscroll.hpp"
#include "runtime/term/key_codes.hpp"

namespace printtest {
namespace {

namespace key = rt::term::key;

TEST(PrintDialogRules, DestinationsAcceptedAndRefused) {
  struct Case {
    const char* typed;
    const char* refusal;
    const char* taken;
  };
  const std::vector<Case> cases = {
      {"IMPRIMANTA", "", "IMPRIMANTA"}, {"disc      ", "", "DISC"}, {"ECRAN", "", "ECRAN"},
      {"TEXT1", "", "TEXT1"},           {"TEXT9", "", "TEXT9"},     {"TEXT0", "Destinatie TEXT1,TEXT2,...,TEXT9 !", ""},
      {"TEXT10", "Destinatie TEXT1,TEXT2,...,TEXT9 !", ""},          {"PDF", "Destinatie eronata !", ""},
      {"", "Destinatie eronata !", ""},
  };
  for (const Case& c : cases) {
    resetDialog();
    dialog().destination.clear();
    EXPECT_EQ(checkDestination(c.typed), c.refusal) << c.typed;
    EXPECT_EQ(dialog().destination, c.taken) << c.typed;
  }
}

TEST(PrintDialogRules, FirstLetterLowered) {
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"Grupe de situatii", "grupe de situatii"}, {"CONTURI", "CONTURI"}, {"a", "a"}, {"", ""}, {"Ab", "ab"}})
    EXPECT_EQ(firstLower(in), out) << in;
}

class XListTest : public PrintWorld {
 protected:
  void SetUp() override {
    PrintWorld::SetUp();
    start({{{"ALIAS", "prts"}, {"NAME", "PRTS"}, {"USER", "Tipuri imprimante"}},
           {{"ALIAS", "paps"}, {"NAME", "PAPS"}, {"USER", "Tipuri hartie"}},
           {{"ALIAS", "cont"}, {"NAME", "CONTURI"}, {"USER", "Planul de conturi"}}});
    makePrinterTables(db());
    starttest::makeTable(db() + "CONTURI.DBF", {{"COD", 'C', 6, 0}, {"DEN", 'C', 20, 0}},
                         {{{"COD", "401"}, {"DEN", "Furnizori"}}, {{"COD", "5121"}, {"DEN", "Banca"}}});
    save_ = std::make_shared<ValueVector>();
    ASSERT_TRUE(startup::Y_USEALIAS({"cont"}, save_));
    startup::areas().select("cont");
    startup::areas().table()->goTop();
  }
  void TearDown() override {
    startup::Y_CLOSEALIAS({}, save_);
    PrintWorld::TearDown();
  }
  Value object(int width) {
    Value cols = arr({newColumn(txt(std::string(static_cast<size_t>(width), '-')), block("{|| COD + DEN}"))});
    Value g = newGroup({}, {}, block("{|| !EOF()}"));
    PrintSpec a;
    a.columns = cols;
    a.groups = arr({g});
    return newPrint(a);
  }
  rt::xpr::ArrayPtr save_;
};

TEST_F(XListTest, SelectionTitleComesFromTheBrowseFilters) {
  Value obj = object(30);
  el(obj, kPCode) = txt("CONTURI");
  el(obj, kPName) = txt("Planul de conturi");
  el(obj, kPTitles) = arr({txt(""), txt("Lista"), Value(), txt("")});
  auto column = [](const char* heading, const char* filter) {
    Value c = ui::newRecord(entry::kFColumnSize);
    el(c, entry::kCHeading) = txt(heading);
    el(c, entry::kCFilterText) = txt(filter);
    return c;
  };
  Value browse = ui::newRecord(ui::kWindowSize);
  el(browse, ui::kWData) = arr({column(" Cod ", "A"), column("Nume", ""), column("Data", ">01.01.2020")});
  printTitle(obj, browse);
  EXPECT_EQ(el(obj, kPCode).str(), "CONTUR_S");
  EXPECT_EQ(el(obj, kPName).str(), "Sel. planul de conturi");
  Value line = item(el(obj, kPTitles), 3);
  ASSERT_TRUE(line.isBlock());
  EXPECT_EQ(rt::xpr::evalBlock(line).str(), "Selectie: Cod=A si Data>01.01.2020");
}

TEST_F(XListTest, LongCompanyHeaderTakesTwoLinesWhenNarrow) {
  std::map<std::string, std::string> company = {{"", std::string(30, 'N')}, {"LOCALITATE", std::string(14, 'L')},
                                                {"COD_FISCAL", "RO123"}};
  static std::map<std::string, std::string>* fields = nullptr;
  fields = &company;
  rt::xpr::overrideFunction("X_SOCDATA", [](rt::xpr::Args& a) {
    return Value::text((*fields)[a[1].isText() ? a[1].str() : ""]);
  });
  EXPECT_EQ(companyHeader(80).str(), std::string(30, 'N')) << "short form by default";
  rt::xpr::callFunction("X_LHEADERI", ValueVector{Value::logical(true)});
  Value two = companyHeader(80);  // 30 + 25 + 31 > 80
  ASSERT_EQ(count(two), 2);
  EXPECT_EQ(item(two, 2).str(), std::string(14, 'L') + ", CIF: RO123");
  EXPECT_EQ(companyHeader(120).str(), std::string(30, 'N') + ", " + std::string(14, 'L') + ", CIF: RO123");
  rt::xpr::callFunction("X_LHEADERI", ValueVector{Value::logical(false)});
}

TEST_F(XListTest, TooWideListingIsRefusedAndTheDialogStaysOpen) {
  // Messages are collected (batch mode) and seen by a hook.
  auto seen = std::make_shared<std::vector<std::string>>();
  Value hook = Value::block(rt::xpr::makeNativeBlock([seen](std::span<const Value> a) {
    if (!a.empty() && a[0].isText()) seen->push_back(a[0].str());
    return Value();
  }));
  rt::xpr::callFunction("Y_SETBAT", ValueVector{Value::logical(true), Value::logical(false), hook});
  Value obj = object(140);
  el(obj, kPPrinterType) = txt("EPSON");
  el(obj, kPPaperType) = txt("A4");
  // Esc closes the destination list; DISC Enter: refused (150 > 133); Esc
  // leaves without printing.
  for (int k : std::vector<int>{key::kEsc, 'D', 'I', 'S', 'C', key::kEnter}) backend_->pushKey(k);
  backend_->pushKey(key::kEsc);
  EXPECT_FALSE(printList(obj, {}, {}, {}));
  EXPECT_EQ(*seen, (std::vector<std::string>{"Lat.pagina:150 > lat.hartie:133", "ESC apasat => Abandon"}));
  EXPECT_FALSE(std::filesystem::exists(db() + "CONT.LST"));
}

TEST_F(XListTest, ScreenDestinationWritesTheStationsListingAndShowsIt) {
  setenv("STATION", "07", 1);
  Value obj = object(26);
  for (int k : std::vector<int>{key::kEsc, 'E', 'C', 'R', 'A', 'N', key::kEnter}) backend_->pushKey(k);
  backend_->pushKey(key::kEsc, 1000);  // later: leaves the read-only view, not the printing
  try {
    EXPECT_TRUE(printList(obj, {}, {}, {}));
  } catch (...) {
    ADD_FAILURE() << backend_->screenText();
  }
  unsetenv("STATION");
  std::string out = readFile(db() + "ECRAN07.LST");
  EXPECT_NE(out.find("401   Furnizori"), std::string::npos) << out;
  EXPECT_NE(out.find("Lista de planul de conturi"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1B'), std::string::npos) << "no printer sequences on the screen";
}

}  // namespace
}  // namespace printtest

namespace printtest {
namespace {

// The browse's filter joined to the table's own: an .OR. in the table's
// filter must not let records the browse hides into the listing.
TEST_F(XListTest, BrowseFilterBracketsTheTablesOwnFilter) {
  std::string own = "COD = '401' .OR. COD = '5121'";
  rt::xpr::callFunction("DBSETFILTER", ValueVector{rt::xpr::compileAsBlock(own), txt(own)});
  Value column = entry::newFColumn(txt("Cod   "), block("{|| COD}"), txt(""), txt(""), block("{|v, t| v = t}"), txt("4"),
                                   {}, {}, {});
  Value browse = entry::newFileWindow(txt("-"), num(6), num(0), num(20), num(79), {}, txt("FILE"), arr({column}),
                                      arr({txt("cont"), num(1), num(1), {}}));
  el(el(browse, ui::kWWork), entry::kKFilterLine) = Value::logical(true);  // as a browse that ran
  rt::xpr::PrivateScope scope;
  scope.declare("X_OPRINT");
  for (int k : std::vector<int>{key::kEsc, 'D', 'I', 'S', 'C', key::kEnter}) backend_->pushKey(k);
  EXPECT_TRUE(printList(object(26), {}, {}, browse));
  std::string out = readFile(db() + "CONT_S.LST");
  EXPECT_NE(out.find("401"), std::string::npos) << out;
  EXPECT_EQ(out.find("5121"), std::string::npos) << out;
  EXPECT_NE(out.find("Selectie: Cod=4"), std::string::npos) << out;
  EXPECT_EQ(startup::areas().table()->filterText(), own) << "the table's own filter is given back";
}

}  // namespace
}  // namespace printtest

namespace printtest {
namespace {

// Once the printer is accepted as destination the page range opens; only
// the pages asked for reach the device.
TEST_F(XListTest, PageRangeTypedAfterThePrinterDestination) {
  rt::xpr::VarCell dirs = rt::xpr::findVariable("Y_FILEPATHES");
  ASSERT_EQ(startup::slotOf("prn"), 0);
  startup::Y_NEWALIAS(txt("prn"), txt(db() + "OUT.TXT"), txt(""));
  (*dirs->arr())[static_cast<size_t>(startup::slotOf("prn") - 1)] = txt(db() + "OUT.TXT");
  PrintSpec a;
  a.pageLen = 4;
  Value obj = newPrint(a);
  el(obj, kPEjectMode) = Value::logical(true);
  Value body = Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value> a) {
    pages(a[0], 3);
    return Value();
  }));
  std::vector<int> keys{key::kEsc};
  for (char c : std::string("IMPRIMANTA")) keys.push_back(c);
  keys.insert(keys.end(), {key::kUp, key::kCtrlY, '2', key::kUp, key::kCtrlY, '2', key::kEnter, key::kEnter,
                           key::kEnter});
  for (int k : keys) backend_->pushKey(k);
  EXPECT_TRUE(printList(obj, {}, body, {}));
  // Page 2 at the even pages' margin; page 3 is not begun, so the job ends
  // with its final eject.
  std::string margin(static_cast<size_t>(el(obj, kPOffsetEven).num()), ' ');
  EXPECT_EQ(readFile(db() + "OUT.TXT"), "\x1B@\x1Bx0\x1B" "2\x12" + margin + "p2\r\nx\f");
}

}  // namespace
}  // namespace printtest

namespace printtest {
namespace {

TEST_F(XListTest, FormatHelpIsShownOrItsAbsenceTold) {
  auto seen = std::make_shared<std::vector<std::string>>();
  Value hook = Value::block(rt::xpr::makeNativeBlock([seen](std::span<const Value> a) {
    if (!a.empty() && a[0].isText()) seen->push_back(a[0].str());
    return Value();
  }));
  rt::xpr::callFunction("Y_SETBAT", ValueVector{Value::logical(true), Value::logical(false), hook});
  rt::xpr::callFunction("X_VIEWFORMAT");
  EXPECT_EQ(*seen, std::vector<std::string>{"Fisier negasit: " + db() + "FORMAT.HLP"});
  std::ofstream(db() + "FORMAT.HLP", std::ios::binary) << "A4: 80 x 72\r\n\x1A";
  backend_->pushKey(key::kEsc, 100);
  rt::xpr::callFunction("X_VIEWFORMAT");
  EXPECT_EQ(seen->size(), 1u);
}

}  // namespace
}  // namespace printtest

namespace printtest {
namespace {

// The dialog of a printer type that prints through the station's printers
// (Windows mode): the "Imprimanta:" field and the PDF line of the
// destinations, driven by keys.
class SystemPrinterDialog : public XListTest {
 protected:
  void SetUp() override {
    XListTest::SetUp();
    setenv("STATION", "07", 1);
    addPrinterType(db(), "LASER", "1B,57,49,4E,1B,40,");
    writeStationPrinters(db(), kPrinters);
    rt::xpr::callFunction("Y_SETBAT", ValueVector{Value::logical(true), Value::logical(false), messageHook()});
    ui::setGlobalKey(ui::newKey(num(key::kF12), txt(""), Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                  snapshot_ = backend_->screenText();
                                  return Value();
                                }))));
  }
  void TearDown() override {
    writeStationPrinters(db(), "");
    unsetenv("STATION");
    XListTest::TearDown();
  }
  Value messageHook() {
    return Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value> a) {
      if (!a.empty() && a[0].isText()) seen_.push_back(a[0].str());
      return Value();
    }));
  }
  Value laserJob() {
    Value obj = object(26);
    el(obj, kPPrinterType) = txt("LASER");
    el(obj, kPPaperType) = txt("A4");
    return obj;
  }
  void keys(const std::vector<int>& ks) {
    for (int k : ks) backend_->pushKey(k);
  }
  void typed(const std::string& text) {
    keys({key::kCtrlY});
    for (char c : text) backend_->pushKey(static_cast<unsigned char>(c));
    keys({key::kEnter});
  }
  // The printer device of the station: a file.
  void printerToFile() {
    if (startup::slotOf("prn") != 0) return;
    startup::Y_NEWALIAS(txt("prn"), txt(db() + "OUT.TXT"), txt(""));
    rt::xpr::VarCell dirs = rt::xpr::findVariable("Y_FILEPATHES");
    (*dirs->arr())[static_cast<size_t>(startup::slotOf("prn") - 1)] = txt(db() + "OUT.TXT");
  }
  static constexpr const char* kPrinters =
      "HP LaserJet;x;LOCAL;y;\r\nXerox Birou;a;NETWORK;b;D\r\nMicrosoft Print to PDF;c;LOCAL;d;\r\n";
  std::vector<std::string> seen_;
  std::string snapshot_;
};

TEST_F(SystemPrinterDialog, PrinterIsCheckedCaseBlindAndPickedFromTheStationsList) {
  Value obj = laserJob();
  keys({key::kEsc, key::kUp});  // the destination's own list, then up to "Imprimanta:"
  typed("canon");               // refused, the field stays
  typed("hp laserjet");         // taken whatever its case; on to the destination
  keys({key::kEsc, key::kUp, key::kF1, key::kF12, key::kDown, key::kDown, key::kEnter});  // the list starts on it
  keys({key::kDown, key::kDown, key::kDown, key::kEnter});                     // DISC from the destinations
  EXPECT_TRUE(printList(obj, {}, {}, {})) << backend_->screenText();
  EXPECT_NE(std::find(seen_.begin(), seen_.end(), "Imprimanta eronata !"), seen_.end());

  // The list: the blank line, the station's printers in their order, the
  // default one marked; the cursor on the printer named in the field.
  size_t hp = snapshot_.find("HP LaserJet"), xerox = snapshot_.find("Xerox Birou"),
         pdf = snapshot_.find("Microsoft Print to PDF");
  ASSERT_NE(pdf, std::string::npos) << snapshot_;
  EXPECT_LT(hp, xerox);
  EXPECT_LT(xerox, pdf);
  auto line = [this](size_t at) { return snapshot_.substr(at, snapshot_.find('\n', at) - at); };
  EXPECT_NE(line(xerox).find("DA"), std::string::npos) << snapshot_;
  EXPECT_EQ(line(hp).find("DA"), std::string::npos) << snapshot_;
  EXPECT_EQ(line(pdf).find("DA"), std::string::npos) << snapshot_;
  EXPECT_NE(snapshot_.find("Impl."), std::string::npos) << snapshot_;
  EXPECT_EQ(trimmed(dialog().systemPrinter), "Microsoft Print to PDF") << "two lines below the named printer";
  EXPECT_EQ(el(obj, kPInitSeq).str(), std::string("\x1BWIN\x1BpMicrosoft Print to PDF") + '\0' + "\x1B@");
}

// The printer field opens when a type that prints through the station's
// printers is chosen in the dialog.
TEST_F(SystemPrinterDialog, ChoosingAWindowsPrinterTypeOpensThePrinterField) {
  Value obj = laserJob();
  el(obj, kPPrinterType) = txt("EPSON");
  keys({key::kEsc, key::kUp, key::kUp, key::kUp, key::kUp});  // density, font, paper, printer type
  typed("LASER");
  keys({key::kEnter, key::kEnter, key::kEnter});  // paper, font, density: on to "Imprimanta:"
  typed("canon");
  typed("xerox birou");
  keys({key::kDown, key::kDown, key::kDown, key::kEnter});  // DISC
  EXPECT_TRUE(printList(obj, {}, {}, {})) << backend_->screenText();
  EXPECT_NE(std::find(seen_.begin(), seen_.end(), "Imprimanta eronata !"), seen_.end());
  EXPECT_EQ(el(obj, kPInitSeq).str(), std::string("\x1BWIN\x1Bpxerox birou") + '\0' + "\x1B@");
}

TEST_F(SystemPrinterDialog, PdfDestinationTakesTheStationsPdfPrinter) {
  printerToFile();
  struct Case {
    const char* printers;
    bool printed;
    const char* printer;  // named in the sequence sent
  };
  const std::vector<Case> cases = {
      {kPrinters, true, "Microsoft Print to PDF"},
      // The default printer is a PDF printer already: it stays.
      {"Microsoft Print to PDF;c;LOCAL;d;\r\nPDF Creator;a;LOCAL;b;D\r\n", true, "PDF Creator"},
      {"HP LaserJet;x;LOCAL;y;D\r\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    writeStationPrinters(db(), c.printers);
    std::filesystem::remove(db() + "OUT.TXT");
    seen_.clear();
    // PDF, the fifth line of the destinations; without a PDF printer the
    // destination stays empty and Esc leaves.
    keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter});
    if (!c.printed) keys({key::kEsc});
    Value obj = laserJob();
    EXPECT_EQ(printList(obj, {}, {}, {}), c.printed) << backend_->screenText();
    if (c.printed) {
      EXPECT_EQ(readFile(db() + "OUT.TXT").rfind(std::string("\x1BWIN\x1Bp") + c.printer + '\0' + "\x1B@", 0), 0u);
      EXPECT_EQ(dialog().destination, "IMPRIMANTA");
    } else {
      EXPECT_EQ(seen_.front(), "Nu exista imprimanta PDF !");
      EXPECT_FALSE(std::filesystem::exists(db() + "OUT.TXT"));
    }
  }
}

TEST_F(SystemPrinterDialog, ScreenAndTextPrintOnNoPrinterAndPdfNeedsAWindowsPrinter) {
  Value obj = laserJob();
  keys({key::kDown, key::kDown, key::kEnter});  // ECRAN from the destinations
  backend_->pushKey(key::kEsc, 1000);            // later: leaves the viewer
  EXPECT_TRUE(printList(obj, {}, {}, {}));
  EXPECT_EQ(trimmed(dialog().systemPrinter), "");
  EXPECT_EQ(el(obj, kPInitSeq).str(), "");
  // A printer type that is not in a Windows mode has no PDF line.
  for (const auto& [printer, pdf] : std::vector<std::pair<const char*, bool>>{{"LASER", true}, {"EPSON", false}}) {
    SCOPED_TRACE(printer);
    snapshot_.clear();
    keys({key::kF12, key::kEsc, key::kEsc});
    Value job = laserJob();
    el(job, kPPrinterType) = txt(printer);
    EXPECT_FALSE(printList(job, {}, {}, {}));
    EXPECT_NE(snapshot_.find("DISC"), std::string::npos) << snapshot_;
    EXPECT_EQ(snapshot_.find("PDF") != std::string::npos, pdf) << snapshot_;
  }
}

}  // namespace
}  // namespace printtest
