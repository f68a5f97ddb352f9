# Makes t57.xlsx, the template of the order-146 reporting form. Sheets "Разд.II" (local
# residents), "Разд.III" (out-of-territory residents) and one sheet per insurer under its short
# name ("Заречье-Мед" 2778, "Здоровье" 2779, "2989"). The builder writes the title into A2 and
# the figures of rows 11 (round-the-clock care), 17 and 18 (the day hospitals) into the columns
# CC and CR (bed days of the month and of the year so far), DF and DU (cases), EI and EX (cost).
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t57.py
from openpyxl import Workbook
from openpyxl.utils import get_column_letter

from _statforms_common import OUT, box, header, title_font

COLUMNS = [(81, "Койко-дни за месяц"), (96, "Койко-дни с начала года"), (110, "Случаи за месяц"),
           (125, "Случаи с начала года"), (139, "Стоимость за месяц, руб."), (154, "Стоимость с начала года, руб.")]
ROWS = {11: "Медицинская помощь в стационарных условиях",
        17: "Медицинская помощь в дневных стационарах при поликлинике и на дому",
        18: "Медицинская помощь в дневных стационарах при стационаре"}

wb = Workbook()
for k, name in enumerate(("Разд.II", "Разд.III", "Заречье-Мед", "Здоровье", "2989")):
    ws = wb.active if k == 0 else wb.create_sheet()
    ws.title = name
    ws["A1"] = "Отчетная форма по приказу ФФОМС №146: " + name
    ws["A1"].font = title_font
    ws["A2"].font = title_font
    for col, text in COLUMNS:
        header(ws, 9, [text], col)
        ws.column_dimensions[get_column_letter(col)].width = 14
    for row, text in ROWS.items():
        ws.cell(row=row, column=1, value=text)
        for col, _ in COLUMNS:
            ws.cell(row=row, column=col).border = box
    ws.column_dimensions["A"].width = 60
wb.save(OUT / "t57.xlsx")
