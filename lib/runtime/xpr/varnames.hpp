// The names of the well-known variables that C++ modules of the library
// share with the scripts (PUBLIC or PRIVATE, see memvar.hpp). THE NAMES ARE
// VISIBLE TO SCRIPTS, STORED COMMANDS AND DEFINITIONS AND MUST NOT CHANGE.
// A C++ module reaches such a variable through these constants, never by a
// literal of its own, so a name is spelled once. The application's own
// variables are named in app/formula/varnames.hpp.
#pragma once

namespace rt::xpr::vars {

// ---- The run and the application
inline constexpr char kYApplcode[] = "Y_APPLCODE";       // application code ("B")
inline constexpr char kYApplidnt[] = "Y_APPLIDNT";       // {maker, product, version, years}
inline constexpr char kApelbat[] = "APELBAT";            // logical: batch mode, no questions asked
inline constexpr char kDataappl[] = "DATAAPPL";          // the working date of the application
inline constexpr char kDatacurenta[] = "DATACURENTA";    // the chosen group's period text
inline constexpr char kNumeperioada[] = "NUMEPERIOADA";  // period name of the data-file engine
inline constexpr char kPerioada[] = "PERIOADA";          // period code of the data-file engine
inline constexpr char kYMesanykey[] = "Y_MESANYKEY";     // "Tastati orice pentru continuare"
inline constexpr char kYDocopel[] = "Y_DOCOPEL";         // help-document key of the current operation
inline constexpr char kYDocutil[] = "Y_DOCUTIL";         // help-document key of the product
inline constexpr char kX1[] = "X_1";                     // the first of the scripts' scratch variables X_1..X_9

// ---- The catalogue: FIL_ + alias holds a table's catalogue slot
inline constexpr char kFilPrefix[] = "FIL_";
inline constexpr char kFilGcmd[] = "FIL_GCMD";          // the general commands
inline constexpr char kFilJ[] = "FIL_J_";               // the notes file J_
inline constexpr char kYFilepathes[] = "Y_FILEPATHES";  // catalogue array of the tables' paths
inline constexpr char kYFilenames[] = "Y_FILENAMES";    // catalogue array of the tables' file names
inline constexpr char kYUsernames[] = "Y_USERNAMES";    // catalogue array of the names shown to users
inline constexpr char kYIndexfiles[] = "Y_INDEXFILES";  // catalogue array of the tables' index files
inline constexpr char kYFilekey[] = "Y_FILEKEY";        // catalogue array of the tables' keys
inline constexpr char kYAccesmode[] = "Y_ACCESMODE";    // catalogue array of the access modes
inline constexpr char kYLogkey[] = "Y_LOGKEY";          // catalogue array of the journal keys

// ---- Browses, operations and listings
inline constexpr char kXWfile[] = "X_WFILE";      // the file window (browse) being worked in
inline constexpr char kXOper[] = "X_OPER";        // the current operation's code ("A", "E", "D", "V", "P"...)
inline constexpr char kXOpblock[] = "X_OPBLOCK";  // the browse module's operation block
inline constexpr char kXNroper[] = "X_NROPER";    // the operation number of a data file's operation
inline constexpr char kXOprint[] = "X_OPRINT";    // the print object of the listing in progress
inline constexpr char kXFilt[] = "X_FILT";        // the table's filter expression, saved by an addition
inline constexpr char kXActcor[] = "X_ACTCOR";    // re-entry guard of the error-list viewer
inline constexpr char kErr[] = "ERR";             // the {code, text} errors of the cell being computed

// ---- Configurable data files
inline constexpr char kXFisiere[] = "X_FISIERE";  // the list of configurable data files
inline constexpr char kXFil[] = "X_FIL";          // the current data file's entry and work area
inline constexpr char kXIndex[] = "X_INDEX";      // the index of the data file in use
inline constexpr char kXFisexp[] = "X_FISEXP";    // the code of the export file in progress

// ---- Record variables (<table>_<field>) of the definition editors
inline constexpr char kCmpf1aoper[] = "CMPF_1AOPER";
inline constexpr char kCmpf2aoper[] = "CMPF_2AOPER";
inline constexpr char kCmpfAtitle[] = "CMPF_ATITLE";
inline constexpr char kCmpfComp[] = "CMPF_COMP";
inline constexpr char kCmpfFcalc[] = "CMPF_FCALC";
inline constexpr char kCmpfFexp[] = "CMPF_FEXP";
inline constexpr char kCmpfNbUpd[] = "CMPF_NB_UPD";
inline constexpr char kCmpfNrfexp[] = "CMPF_NRFEXP";
inline constexpr char kCmpfTipf[] = "CMPF_TIPF";
inline constexpr char kCmpsComp[] = "CMPS_COMP";
inline constexpr char kCmpsCond[] = "CMPS_COND";
inline constexpr char kCmpsDenum[] = "CMPS_DENUM";
inline constexpr char kCmpsDesch[] = "CMPS_DESCH";
inline constexpr char kCmpsFf[] = "CMPS_FF";
inline constexpr char kCmpsFg[] = "CMPS_FG";
inline constexpr char kCmpsFini[] = "CMPS_FINI";
inline constexpr char kCmpsFval[] = "CMPS_FVAL";
inline constexpr char kCmpsLge[] = "CMPS_LGE";
inline constexpr char kCmpsLgz[] = "CMPS_LGZ";
inline constexpr char kCmpsLl[] = "CMPS_LL";
inline constexpr char kCmpsLrn[] = "CMPS_LRN";
inline constexpr char kCmpsNbUpd[] = "CMPS_NB_UPD";
inline constexpr char kCmpsNewcod[] = "CMPS_NEWCOD";
inline constexpr char kCmpsOldcod[] = "CMPS_OLDCOD";
inline constexpr char kCmpsRez[] = "CMPS_REZ";
inline constexpr char kCmpsRezl[] = "CMPS_REZL";
inline constexpr char kCmpsRn[] = "CMPS_RN";
inline constexpr char kCmpsTf[] = "CMPS_TF";
inline constexpr char kCmpsTg[] = "CMPS_TG";
inline constexpr char kCmpsTip[] = "CMPS_TIP";
inline constexpr char kTflDenum[] = "TFL_DENUM";
inline constexpr char kTflFilc[] = "TFL_FILC";
inline constexpr char kTflFilv[] = "TFL_FILV";
inline constexpr char kTflFis[] = "TFL_FIS";
inline constexpr char kTflNbUpd[] = "TFL_NB_UPD";
inline constexpr char kTflNflut[] = "TFL_NFLUT";
inline constexpr char kTflNr[] = "TFL_NR";
inline constexpr char kTflNrdest[] = "TFL_NRDEST";
inline constexpr char kTflNrsursa[] = "TFL_NRSURSA";
inline constexpr char kTflOper1[] = "TFL_OPER1";
inline constexpr char kTflOper2[] = "TFL_OPER2";
inline constexpr char kTflOrd[] = "TFL_ORD";
inline constexpr char kTflTip[] = "TFL_TIP";
inline constexpr char kTflTipf[] = "TFL_TIPF";
inline constexpr char kTflTipl[] = "TFL_TIPL";

// ---- The definition forms' GETs, kept in PRIVATE holders so that a check
// can change another GET's status or redisplay it
inline constexpr char kGetnComp[] = "GETN_COMP";
inline constexpr char kGetnCond[] = "GETN_COND";
inline constexpr char kGetnFf[] = "GETN_FF";
inline constexpr char kGetnFilv[] = "GETN_FILV";
inline constexpr char kGetnLatime[] = "GETN_LATIME";
inline constexpr char kGetnLge[] = "GETN_LGE";
inline constexpr char kGetnLgz[] = "GETN_LGZ";
inline constexpr char kGetnLl[] = "GETN_LL";
inline constexpr char kGetnLngz[] = "GETN_LNGZ";
inline constexpr char kGetnLrn[] = "GETN_LRN";
inline constexpr char kGetnNflut[] = "GETN_NFLUT";
inline constexpr char kGetnOper1[] = "GETN_OPER1";
inline constexpr char kGetnRn[] = "GETN_RN";
inline constexpr char kGetnTf[] = "GETN_TF";
inline constexpr char kGetnTg[] = "GETN_TG";
inline constexpr char kGetnTip[] = "GETN_TIP";
inline constexpr char kGetnTl1[] = "GETN_TL1";
inline constexpr char kGetnTl2[] = "GETN_TL2";
inline constexpr char kGetnTl3[] = "GETN_TL3";
inline constexpr char kGetnTl4[] = "GETN_TL4";

// ---- Other variables the definition editors share with the scripts
inline constexpr char kAnomDef[] = "ANOM_DEF";        // the lookup tables a field may be checked against
inline constexpr char kTdocMode[] = "TDOC_MODE";      // logical: lists may also be documents ("D")
inline constexpr char kXfvop[] = "XFVOP";             // the connector of a split validation formula
inline constexpr char kYGrupeutil[] = "Y_GRUPEUTIL";  // the user groups of the running user

}  // namespace rt::xpr::vars
