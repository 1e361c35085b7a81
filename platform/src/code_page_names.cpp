#include "code_page_names.h"

#include <algorithm>
#include <iterator>

namespace platform {
namespace {

struct PageName {
  UINT page;
  const char* name;
};

// Sorted by page number. Where Windows knows two numbers for one charset
// (51251 "windows-1251", 38598 logical Hebrew, ...) both map to it.
constexpr PageName kPages[] = {
    {37, "IBM037"},           {437, "IBM437"},         {500, "IBM500"},
    {708, "ASMO-708"},        {737, "CP737"},          {775, "CP775"},
    {850, "CP850"},           {852, "CP852"},          {855, "CP855"},
    {857, "CP857"},           {858, "CP858"},          {860, "CP860"},
    {861, "CP861"},           {862, "CP862"},          {863, "CP863"},
    {864, "CP864"},           {865, "CP865"},          {866, "CP866"},
    {869, "CP869"},           {870, "IBM870"},         {874, "CP874"},
    {875, "IBM875"},          {932, "CP932"},          {936, "CP936"},
    {949, "CP949"},           {950, "CP950"},          {1026, "IBM1026"},
    {1047, "IBM1047"},        {1140, "IBM1140"},       {1141, "IBM1141"},
    {1142, "IBM1142"},        {1143, "IBM1143"},       {1144, "IBM1144"},
    {1145, "IBM1145"},        {1146, "IBM1146"},       {1147, "IBM1147"},
    {1148, "IBM1148"},        {1149, "IBM1149"},       {1250, "CP1250"},
    {1251, "CP1251"},         {1252, "CP1252"},        {1253, "CP1253"},
    {1254, "CP1254"},         {1255, "CP1255"},        {1256, "CP1256"},
    {1257, "CP1257"},         {1258, "CP1258"},        {1361, "JOHAB"},
    {10000, "MACINTOSH"},     {10002, "BIG5"},         {10003, "EUC-KR"},
    {10007, "MAC-CYRILLIC"},  {10008, "EUC-CN"},       {10017, "MAC-UK"},
    {10029, "MAC-CENTRALEUROPE"}, {10079, "MAC-IS"},   {20000, "EUC-TW"},
    {20105, "ISO_646.IRV:1991"}, {20106, "DIN_66003"}, {20107, "SEN_850200_B"},
    {20108, "NS_4551-1"},     {20127, "ASCII"},        {20261, "T.61-8BIT"},
    {20269, "ISO_6937"},      {20273, "IBM273"},       {20277, "IBM277"},
    {20278, "IBM278"},        {20280, "IBM280"},       {20284, "IBM284"},
    {20285, "IBM285"},        {20290, "IBM290"},       {20297, "IBM297"},
    {20420, "IBM420"},        {20423, "IBM423"},       {20424, "IBM424"},
    {20833, "IBM933"},        {20838, "IBM1160"},      {20866, "KOI8-R"},
    {20871, "IBM871"},        {20880, "IBM880"},       {20905, "IBM905"},
    {20932, "EUC-JP"},        {20936, "GB2312"},       {20949, "EUC-KR"},
    {21025, "IBM1025"},       {21866, "KOI8-U"},       {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},    {28593, "ISO-8859-3"},   {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},    {28596, "ISO-8859-6"},   {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},    {28599, "ISO-8859-9"},   {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},   {38598, "ISO-8859-8"},   {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"},   {50222, "ISO-2022-JP"},  {50225, "ISO-2022-KR"},
    {50227, "ISO-2022-CN"},   {50229, "ISO-2022-CN-EXT"}, {51251, "CP1251"},
    {51253, "CP1253"},        {51256, "CP1256"},       {51932, "EUC-JP"},
    {51936, "EUC-CN"},        {51949, "EUC-KR"},       {54936, "GB18030"},
    {65000, "UTF-7"},
};

static_assert(std::is_sorted(std::begin(kPages), std::end(kPages),
                             [](const PageName& a, const PageName& b) { return a.page < b.page; }));

}  // namespace

const char* IconvNameOfCodePage(UINT page) {
  const auto* it = std::lower_bound(std::begin(kPages), std::end(kPages), page,
                                    [](const PageName& row, UINT wanted) { return row.page < wanted; });
  return it != std::end(kPages) && it->page == page ? it->name : nullptr;
}

}  // namespace platform
