# Makes t44.xlsx, the template of report 26 "Анализ выполнения муниципальных заказов". The
# builder writes the period into A2 and one row per hospital from row 7: A hospital, B and C the
# year's order, then a block of seven columns per month from D (order bed-days, order money,
# bed-days delivered, money delivered, % money, % bed-days, comments) and the year columns CJ to
# CO; the totals row follows the last hospital.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t44.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.utils import get_column_letter

from x8forms import header, title

MONTHS = ["январь", "февраль", "март", "апрель", "май", "июнь", "июль", "август", "сентябрь", "октябрь",
          "ноябрь", "декабрь"]
BLOCK = ["Заказ, к/дн", "Заказ, тыс.руб.", "Выполнено, к/дн", "Выполнено, тыс.руб.", "% по сумме",
         "% по к/дн", "Комментарий"]

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Анализ выполнения муниципальных заказов")
title(ws, "A2", size=11)
header(ws, 4, 1, "ЛПУ", (6, 1))
header(ws, 4, 2, "Заказ на год, к/дн", (6, 2))
header(ws, 4, 3, "Заказ на год, тыс.руб.", (6, 3))
for m, name in enumerate(MONTHS, start=1):
    c = 7 * m - 3
    header(ws, 4, c, name, (5, c + 6))
    for k, caption in enumerate(BLOCK):
        header(ws, 6, c + k, caption)
header(ws, 4, 88, "За год", (5, 93))
for k, caption in enumerate(BLOCK[:6]):
    header(ws, 6, 88 + k, caption)
ws.column_dimensions["A"].width = 36
for c in range(2, 94):
    ws.column_dimensions[get_column_letter(c)].width = 11
wb.save(Path(__file__).resolve().parent.parent / "t44.xlsx")
