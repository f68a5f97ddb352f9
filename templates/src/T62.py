# Makes T62.xlsx, the template of "Ф-МПП". Sheet 1 round-the-clock care, sheet 2 the day
# hospitals. The builder appends the period to A2 (after "По: " and the hospital when one is
# marked) and writes one row per bed profile from row 8: A the profile, B the number, C..F bed
# days, cases, cost and cost without one-channel financing (thousands of roubles), G..J the same
# for children; then three total rows and, on sheet 2, a note.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/T62.py
from openpyxl import Workbook

from _statforms_common import OUT, header, title_font

wb = Workbook()
for k, title in enumerate(("Круглосуточный", "Дневной стационар")):
    ws = wb.active if k == 0 else wb.create_sheet()
    ws.title = title
    ws["A1"] = "Сведения о медицинской помощи по профилям коек (Ф-МПП), " + (
        "круглосуточный стационар" if k == 0 else "дневные стационары")
    ws["A1"].font = title_font
    header(ws, 5, ["Профиль", "№ стр.", "Все пациенты", "", "", "", "в т.ч. дети (до 18 лет)", "", "", ""])
    header(ws, 6, ["", "", "койко-дни", "случаи", "стоимость, тыс.руб.", "без одноканального, тыс.руб.",
                   "койко-дни", "случаи", "стоимость, тыс.руб.", "без одноканального, тыс.руб."])
    header(ws, 7, list(range(1, 11)))
    ws.merge_cells("C5:F5")
    ws.merge_cells("G5:J5")
    ws.column_dimensions["A"].width = 40
wb.save(OUT / "T62.xlsx")
