"""Makes t38.xlsx, the register by bed profile: captions in A4:A7 with the values in B4:B7,
the column captions in rows 9 and 10, one row per profile from row 11 (columns A to L)."""
import os
import docforms

book, s = docforms.new_sheet()
B, P = docforms.BOLD, docforms.PLAIN
docforms.put(s, "A1", "Реестр по профилям коек", B)
for row, text in {4: "ЛПУ:", 5: "Тип стационара:", 6: "Месяц:", 7: "Население:"}.items():
    docforms.put(s, "A%d" % row, text, B)
    docforms.put(s, "B%d" % row, None, P)
docforms.header_row(s, 9, ["Профиль", "Больных", "Койко-дней факт", "Койко-дней оплачено",
                           "Стоимость всего, р.", "Средства тер. программы", "ФФ ОМС", "ТФ ОМС",
                           "Переподготовка", "К/д на 1 бол.", "Стоим. на 1 бол.", "Стоим. 1 к/д"], 45)
for i in range(12):
    docforms.put(s, "%s10" % chr(ord("A") + i), i + 1, P, docforms.CENTER, docforms.BOX)
docforms.widths(s, {"A": 30, "B": 9, "C": 11, "D": 11, "E": 14, "F": 14, "G": 12, "H": 12, "I": 12,
                    "J": 9, "K": 12, "L": 12})
s.page_setup.orientation = "landscape"
book.save(os.path.join(os.path.dirname(__file__), "..", "t38.xlsx"))
