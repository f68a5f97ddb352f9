# Makes t41_1506.xlsx, the summary template of "Форма 14-МЕД (ОМС)". The builder writes the
# label of the hospitals into A2 and the period into A3 of both sheets; sheet 1 (round-the-clock
# care) takes the figures in rows 16 to 25, columns D..I; sheet 2 (day hospitals) in rows 16 to
# 30, column E the total of the day hospitals, F and G its kinds, and rows 31 to 34 of column G
# the in-vitro fertilisation cases and cost.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t41_1506.py
from openpyxl import Workbook

from _statforms_common import OUT, box, header, title_font

LINES = ["Число случаев", "в т.ч. дети", "в т.ч. трудоспособного возраста", "в т.ч. реабилитация",
         "в т.ч. иногородние", "Койко-дни", "в т.ч. дети", "в т.ч. трудоспособного возраста",
         "в т.ч. реабилитация", "в т.ч. иногородние", "Стоимость, руб.", "в т.ч. дети",
         "в т.ч. трудоспособного возраста", "в т.ч. реабилитация", "в т.ч. иногородние",
         "ЭКО: случаев (местные)", "ЭКО: случаев (иногородние)", "ЭКО: стоимость (местные)",
         "ЭКО: стоимость (иногородние)"]

wb = Workbook()
s1 = wb.active
s1.title = "Круглосуточный"
s2 = wb.create_sheet("Дневной стационар")
for ws in (s1, s2):
    ws["A1"] = "Сведения о работе медицинских организаций в системе ОМС (форма 14-МЕД)"
    ws["A1"].font = title_font
    ws.column_dimensions["A"].width = 35
header(s1, 14, ["Показатель", "№ стр.", "", "Всего", "в т.ч. ОМС", "ВМП", "Стоимость всего",
                "Стоимость ОМС", "Стоимость ВМП"])
for k in range(10):
    r = 16 + k
    s1.cell(row=r, column=1, value=LINES[k])
    s1.cell(row=r, column=2, value=k + 1)
    for c in range(1, 10):
        s1.cell(row=r, column=c).border = box
header(s2, 14, ["Показатель", "№ стр.", "", "", "Всего", "при поликлинике и на дому", "при стационаре"])
for k in range(19):
    r = 16 + k
    s2.cell(row=r, column=1, value=LINES[k])
    s2.cell(row=r, column=2, value=k + 1)
    for c in range(1, 8):
        s2.cell(row=r, column=c).border = box
wb.save(OUT / "t41_1506.xlsx")
