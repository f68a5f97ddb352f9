# Makes t42.xlsx, t42_14.xlsx and t42_0315.xlsx, the templates of the plan execution by
# profiles and levels of care (ЭКОН1 from 2010, ЭКОН 11). A1 takes the report's title; rows 2
# and 3 hold the header of the 36 columns; the report writes its blocks from row 4 down.
# The three differ only in the caption of the money columns (the years' kinds of tariff).
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t42.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
LEVELS = ["R", "S", "G", "K"]


def make(name, money_caption):
    wb = Workbook()
    ws = wb.active
    ws.title = "ЭКОН1"
    ws["A1"].font = Font(name="Arial", size=12, bold=True)
    groups = [
        (1, 1, "№"), (2, 2, "Профиль"), (3, 3, "Среднегодовое число коек (план)"),
        (4, 8, "План койко-дней"), (9, 13, "Факт койко-дней (ОМС)"), (14, 14, "% исп. к/д"),
        (15, 19, "План госпитализаций"), (20, 24, "Факт госпитализаций"), (25, 25, "% исп. госп."),
        (26, 30, "План, " + money_caption), (31, 35, "Факт, " + money_caption), (36, 36, "% исп. суммы"),
    ]
    for c1, c2, text in groups:
        cell = ws.cell(row=2, column=c1, value=text)
        if c1 != c2:
            ws.merge_cells(start_row=2, start_column=c1, end_row=2, end_column=c2)
            for i, lvl in enumerate(LEVELS + ["всего"]):
                ws.cell(row=3, column=c1 + i, value=lvl)
        else:
            ws.merge_cells(start_row=2, start_column=c1, end_row=3, end_column=c1)
    for r in (2, 3):
        for c in range(1, 37):
            cell = ws.cell(row=r, column=c)
            cell.font = Font(name="Arial", size=9, bold=True)
            cell.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
            cell.border = box
    ws.row_dimensions[2].height = 40
    ws.column_dimensions["A"].width = 5
    ws.column_dimensions["B"].width = 30
    from openpyxl.utils import get_column_letter
    for c in range(3, 37):
        ws.column_dimensions[get_column_letter(c)].width = 11 if c >= 26 else 8
    ws.freeze_panes = "C4"
    wb.save(Path(__file__).resolve().parent.parent / name)


make("t42.xlsx", "руб.")
make("t42_14.xlsx", "руб. (КСГ)")
make("t42_0315.xlsx", "руб. (КСГ, с 2015 г.)")
