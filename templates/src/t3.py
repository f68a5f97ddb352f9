# Makes t3.xlsx, t4.xlsx and t5.xlsx, the templates of "Свод по стационарной помощи (ЭКОН 3, 4, 5)",
# one per kind of indicators. Prototypes above row 8: A1 title, A2:R2 header of the sixteen
# periods, A3:B3 block title row, A4:B6 the labels, C4:R6 the three indicator rows, A7 the empty
# row after a block. The output starts at row 8; the prototype rows are deleted at the end.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t3.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

PERIODS = ["январь", "февраль", "март", "3 мес.", "апрель", "май", "июнь", "6 мес.",
           "июль", "август", "сентябрь", "9 мес.", "октябрь", "ноябрь", "декабрь", "год"]
KINDS = {
    "t3": ("Расчет стоимости одного койко-дня",
           ["койко-дней ф.", "предъявлено, руб ф.", "ср. стоимость 1 к-д, руб"], ["0", "0.00", "0.00"]),
    "t4": ("Анализ исполнения МЗ ПГ (ОМС), финансы, тыс. руб.",
           ["фин. план, тыс. руб.", "факт, тыс. руб.", "% исп."], ["0.00", "0.00", "0.00"]),
    "t5": ("Анализ исполнения МЗ ПГ (ОМС), объемы",
           ["койко-дней п.", "койко-дней ф.", "% исп."], ["0", "0", "0.00"]),
}

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)


def make(name):
    title, labels, formats = KINDS[name]
    wb = Workbook()
    ws = wb.active
    ws.title = "Свод"
    ws["A1"] = title
    ws["A1"].font = Font(name="Arial", size=12, bold=True)
    heads = ["№ п/п", "Наименование ЛПУ"] + PERIODS
    for col, text in enumerate(heads, start=1):
        c = ws.cell(row=2, column=col, value=text)
        c.font = Font(name="Arial", size=9, bold=True)
        c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
        c.border = box
    for col in (1, 2):
        c = ws.cell(row=3, column=col)
        c.font = Font(name="Arial", size=10, bold=True)
    for i in range(3):
        r = 4 + i
        lab = ws.cell(row=r, column=2, value=labels[i])
        lab.font = Font(name="Arial", size=9)
        lab.border = box
        ws.cell(row=r, column=1).border = box
        for col in range(3, 19):
            c = ws.cell(row=r, column=col)
            c.font = Font(name="Arial", size=9, bold=col in (6, 10, 14, 18))
            c.border = box
            c.number_format = formats[i]
    ws.row_dimensions[2].height = 24
    ws.column_dimensions["A"].width = 5
    ws.column_dimensions["B"].width = 26
    for col in range(3, 19):
        ws.column_dimensions[ws.cell(row=1, column=col).column_letter].width = 10
    wb.save(Path(__file__).resolve().parent.parent / (name + ".xlsx"))


if __name__ == "__main__":
    for n in KINDS:
        make(n)
