#!/usr/bin/python3
# Writes legacy.xls, the small BIFF8 workbook the FreeXL reading test opens.
# Regenerate with: /usr/bin/python3 make_legacy_xls.py  (needs Debian's python3-xlwt)
import datetime
import xlwt

book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("Счет")
sheet.write(16, 0, "Всего")           # A17
sheet.write(16, 2, 125)               # C17
sheet.write(16, 7, 98765.43)          # H17
sheet.write(2, 1, "Версия 2.1")       # B3
date_style = xlwt.easyxf(num_format_str="DD.MM.YYYY")
sheet.write(3, 1, datetime.date(2024, 3, 5), date_style)  # B4
second = book.add_sheet("Второй")
second.write(0, 0, "x")
book.save("legacy.xls")
