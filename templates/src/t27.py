# Makes t27.xlsx, the template of "Анализ выполнения МЗ по ОМС (ОМС 9.2)". Row 4 takes the
# title, row 5 holds the bed profiles over their columns (B the total, C..AF the profiles), row 6
# the region's population, rows 7 to 10 the summary of the run; the district blocks of seven
# rows follow from row 12.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t27.py
from openpyxl import Workbook
from openpyxl.utils import get_column_letter

from _statforms_common import OUT, box, header, title_font

PROFILES = {1: "Кардиологические", 2: "Ревматологические", 3: "Гастроэнтерологические", 4: "Пульмонологические",
            5: "Эндокринологические", 6: "Нефрологические", 7: "Гематологические", 8: "Аллергологические",
            9: "Педиатрические", 10: "Терапевтические", 12: "Травматологические", 13: "Ортопедические",
            14: "Урологические", 15: "Нейрохирургические", 16: "Хирургические", 17: "Онкологические",
            18: "Гинекологические", 19: "Оториноларингологические", 21: "Офтальмологические",
            24: "Неврологические", 25: "Психиатрические", 26: "Наркологические", 27: "Дерматологические",
            28: "Инфекционные", 29: "Акушерские", 30: "Патологии беременности", 31: "Для новорожденных",
            32: "Реабилитационные", 33: "Паллиативные", 34: "Прочие"}


def column(profile):
    if 1 <= profile <= 10:
        return profile + 2
    if 12 <= profile <= 19:
        return profile + 1
    if profile == 21:
        return 21
    return profile - 2


wb = Workbook()
ws = wb.active
ws.title = "ОМС 9.2"
ws["A1"] = "Анализ выполнения МЗ по ОМС для населения МО (ОМС 9.2)"
ws["A1"].font = title_font
ws["A4"].font = title_font
header(ws, 5, ["Показатель", "Всего"])
for p, name in PROFILES.items():
    header(ws, 5, [name], column(p))
labels = ["Население области", "Пролечено населения районов", "Количество к\\д",
          "Пролечено на 1000 населения", "К\\д на 1000 населения"]
for k, text in enumerate(labels):
    ws.cell(row=6 + k, column=1, value=text)
    for c in range(1, 33):
        ws.cell(row=6 + k, column=c).border = box
ws.column_dimensions["A"].width = 45
for c in range(2, 33):
    ws.column_dimensions[get_column_letter(c)].width = 11
wb.save(OUT / "t27.xlsx")
