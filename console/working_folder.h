// The working folder: the program works in the current folder, which must hold the language file
// language.ini, the report template savemode.xlsx and the folder savefile/ for the reports. The
// window opens without them all the same; start-up names on standard error each one that is
// missing or is not what it must be, so a person started in the wrong folder learns why.
#pragma once
#include <ostream>
#include <string>
#include <vector>

// One line (without its newline) per entry of the folder dir that is missing or is of another
// kind (a folder where the file must be, a file where savefile/ must be, a link that leads
// nowhere), each naming the full path and the program: "qel: /home/u/language.ini not found:
// the program works in the current folder, which must hold language.ini, savemode.xlsx and
// savefile/". None when all are there.
std::vector<std::string> WorkingFolderProblems(const std::string& dir, const std::string& program);

// Writes the problems of the current folder to out, one line each, under the program file's name.
void ReportWorkingFolderProblems(std::ostream& out);
