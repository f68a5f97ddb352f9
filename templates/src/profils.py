"""Makes profils.xlsx, the register of beds by profile: title in A1, hospital in A3, column
captions in rows 5 and 6, one row per profile from row 7 (columns A to H)."""
import os
import docforms

book, s = docforms.new_sheet()
B, P = docforms.BOLD, docforms.PLAIN
docforms.put(s, "A1", "Реестр коек по профилю", B)
docforms.put(s, "A3", None, B)
captions = ["Профиль коек", "Койко-дни", "Оплачиваемые койко-дни", "Сумма всего",
            "Стоимость лечения", "Дополнительная стоимость", "Число пролеченных",
            "в т.ч. социальные категории"]
docforms.header_row(s, 5, captions, 45)
for i in range(8):
    docforms.put(s, "%s6" % chr(ord("A") + i), i + 1, P, docforms.CENTER, docforms.BOX)
docforms.widths(s, {"A": 36, "B": 11, "C": 13, "D": 15, "E": 15, "F": 15, "G": 12, "H": 14})
s.page_setup.orientation = "landscape"
book.save(os.path.join(os.path.dirname(__file__), "..", "profils.xlsx"))
