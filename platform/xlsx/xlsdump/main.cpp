// zared-xlsdump: reads one legacy .xls workbook through FreeXL and writes its sheets and cell
// values to standard output, one line each:
//
//   S <tab> sheet name          a new sheet
//   I|N|T|D|DT|TM <tab> row <tab> column <tab> value
//                               integer, number, text, date, date and time, time (1-based)
//   E                           the end: a dump without it is incomplete
//
// Texts escape "\" "\t" "\n" "\r" as "\\" "\t" "\n" "\r". The workbook layer runs it as a
// short-lived child process with bounded memory and time, so that a malformed file that makes
// the parser misbehave ends this process only, never the program that asked.

#include <freexl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>

namespace {

constexpr unsigned int kMaxRows = 1048576;
constexpr unsigned short kMaxCols = 256;

void limit(int resource, rlim_t value)
{
    rlimit r{value, value};
    setrlimit(resource, &r);
}

void putEscaped(const char* s)
{
    for (; s && *s; ++s) {
        switch (*s) {
        case '\\': std::fputs("\\\\", stdout); break;
        case '\t': std::fputs("\\t", stdout); break;
        case '\n': std::fputs("\\n", stdout); break;
        case '\r': std::fputs("\\r", stdout); break;
        default: std::fputc(*s, stdout);
        }
    }
}

int fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return fail("usage: zared-xlsdump <file.xls>");
    limit(RLIMIT_AS, rlim_t(1024) * 1024 * 1024);
    limit(RLIMIT_CPU, 60);
    limit(RLIMIT_FSIZE, 0);
    limit(RLIMIT_CORE, 0);

    const void* h = nullptr;
    if (freexl_open(argv[1], &h) != FREEXL_OK)
        return fail("freexl_open");
    unsigned int count = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        return fail("sheet count");
    for (unsigned int i = 0; i < count && i < 65535; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(h, static_cast<unsigned short>(i), &name) != FREEXL_OK)
            return fail("sheet name");
        std::fputs("S\t", stdout);
        putEscaped(name);
        std::fputc('\n', stdout);
        if (freexl_select_active_worksheet(h, static_cast<unsigned short>(i)) != FREEXL_OK)
            return fail("select sheet");
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK)
            return fail("dimensions");
        if (rows > kMaxRows)
            rows = kMaxRows;
        if (cols > kMaxCols)
            cols = kMaxCols;
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                    return fail("cell value");
                const char* tag = nullptr;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    std::printf("I\t%u\t%u\t%d\n", r + 1, c + 1u, v.value.int_value);
                    continue;
                case FREEXL_CELL_DOUBLE:
                    std::printf("N\t%u\t%u\t%.17g\n", r + 1, c + 1u, v.value.double_value);
                    continue;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT: tag = "T"; break;
                case FREEXL_CELL_DATE: tag = "D"; break;
                case FREEXL_CELL_DATETIME: tag = "DT"; break;
                case FREEXL_CELL_TIME: tag = "TM"; break;
                default: continue;
                }
                std::printf("%s\t%u\t%u\t", tag, r + 1, c + 1u);
                putEscaped(v.value.text_value);
                std::fputc('\n', stdout);
            }
        }
    }
    freexl_close(h);
    std::fputs("E\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
