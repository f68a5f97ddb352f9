#!/usr/bin/python3
# Writes "Ввод данных.xls", the fund's input workbook as the fund keeps it (BIFF8), with its
# five sheets, a heading and the hospitals' names in column A.
# Regenerate with: /usr/bin/python3 make_input_data_xls.py  (needs Debian's python3-xlwt)
import xlwt

book = xlwt.Workbook(encoding="utf-8")
for name in ["СМП", "СЗП", "при пол.", "при стац.", "на дому"]:
    sheet = book.add_sheet(name)
    sheet.write(0, 0, "Ввод данных: " + name)
    sheet.write(2, 1, "Январь")
    sheet.write(4, 0, "Больница 1")        # row 5
    sheet.write(35, 0, "Больница 55")      # row 36
    sheet.col(31).hidden = True            # AF, June's bed days
book.save("Ввод данных.xls")
