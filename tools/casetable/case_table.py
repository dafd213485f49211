# Prints the case-mapping tables of tests/functions/String_test.cpp: every letter of a few
# alphabetic blocks whose Python 3 single-character upper and lower forms are
# one code point each (title-case letters left out), plus letters without case.
import unicodedata
ranges=[(0x20,0x7F),(0xC0,0x100),(0x100,0x180),(0x180,0x250),(0x370,0x400),(0x400,0x530),(0x531,0x590),(0x10A0,0x1100),(0x1E00,0x2000),(0x2C00,0x2D30),(0xFF21,0xFF5B)]
chars=[]
for a,b in ranges:
    for cp in range(a,b):
        c=chr(cp)
        cat=unicodedata.category(c)
        if cat in ('Cn','Cc','Cs','Co','Lt'): continue
        if len(c.upper())!=1 or len(c.lower())!=1: continue
        chars.append(c)
chars += list("0123456789 中文かな")
def lit(s):
    out=[]
    for i in range(0,len(s),32):
        piece=s[i:i+32]
        e=''.join('\\'+ch if ch in '"\\' else ch for ch in piece)
        # a hex escape must not run into a following hex digit
        out.append('"'+e+'"')
    return out
def emit(name, s):
    print('const char* const %s =' % name)
    parts=lit(s)
    for i,p in enumerate(parts):
        print('    '+p+(';' if i==len(parts)-1 else ''))
text=''.join(chars)
emit('kCaseText', text)
emit('kCaseUpper', ''.join(c.upper() for c in chars))
emit('kCaseLower', ''.join(c.lower() for c in chars))
print('// %d characters' % len(chars))
