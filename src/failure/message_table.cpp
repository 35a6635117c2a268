/*
 * Turns a failure code into the text that the screen, the error log and a batch job's copy show.
 * Code 53 is answered first, with the file name put into its text; other codes are looked up in a
 * constant table, from the top down. Nothing is kept between calls, and a code that is not found
 * is no failure.
 */
#include "failure/message_table.h"

#include <string_view>

namespace vortane {
namespace {

struct MessageRow {
  // A plain number, since the table also has codes without an ErrorCode name, such as 1 and 11.
  int code;
  std::string_view text;
};

// Code 53 is built from the name of the failing file and has no row here.
constexpr MessageRow kMessageRows[] = {
    {1, "NEXT without FOR"},
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {8, "Label not defined"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {12, "Illegal in direct mode"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {17, "Cannot continue"},
    {18, "Function not defined"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {26, "FOR without NEXT"},
    {27, "Out of paper"},
    {29, "WHILE without WEND"},
    {30, "WEND without WHILE"},
    {33, "Duplicate label"},
    {35, "Subprogram NOT defined"},
    {37, "Argument-count mismatch"},
    {38, "Array NOT defined"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {80, "Feature removed"},
    {81, "Invalid name"},
    {82, "Table not found"},
    {83, "Index not found"},
    {84, "Invalid column"},
    {85, "No current record"},
    {86, "Duplicate value for unique index"},
    {87, "Invalid operation on null index"},
    {88, "Database needs repair"},
};

}  // namespace

std::string MessageForCode(ErrorCode code, const std::string& file) {
  // With the file A.TXT this gives "File NOT found   { A.TXT }"; an empty name leaves just two
  // spaces between the braces.
  if (code == kFileNotFound) return "File NOT found   { " + file + " }";
  for (const MessageRow& row : kMessageRows) {
    // The first match wins, so a second row with the same code would never be reached. kDiskFull,
    // for example, is compared as 61 and gives "Disk full".
    if (row.code == CodeNumber(code)) return std::string(row.text);
  }
  // Code 15, for example, has no row: ShowFailure then still prints the number, with no text after
  // it.
  return std::string();
}

}  // namespace vortane
