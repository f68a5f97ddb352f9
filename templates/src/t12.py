# Makes t12.xlsx with t11.py (the templates of ОМС3, ОМС4 and ОМС5 share their design).
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t12.py
from t11 import make

make("t12")
