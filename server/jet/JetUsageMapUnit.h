#pragma once

#include "JetPageFileUnit.h"

#include <cstdint>
#include <string>
#include <vector>

// A usage map: which pages belong to a table. Kept in a row, either inline (type 0: the first
// page it covers, then one bit per page) or as a list of map pages (type 1: each a page of
// bits covering the next stretch of the file). Answers the pages in ascending order; a page
// beyond the end of the file is an error.
bool JetUsageMapPages(JetPageFile& file, std::uint32_t pointer, std::vector<std::uint32_t>& pages,
                      std::string& error);
