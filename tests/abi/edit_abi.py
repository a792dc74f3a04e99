"""Edits an abidw description of libfocus.so, to play an older or newer
library against the current one in check_abi.sh.

  edit_abi.py drop-function NAME IN OUT   the description without export NAME
  edit_abi.py add-function NAME IN OUT    ... with a copy of an export, named NAME
  edit_abi.py move-member RECORD MEMBER BITS IN OUT
                                          ... with MEMBER of RECORD at offset BITS
"""

import copy
import sys
import xml.etree.ElementTree as ET


def function_decls(root):
    return [decl for decl in root.iter("function-decl") if decl.get("elf-symbol-id")]


def symbols(root):
    return next(root.iter("elf-function-symbols"))


def drop_function(root, name):
    for parent in root.iter():
        for child in list(parent):
            if child.tag == "function-decl" and child.get("name") == name:
                parent.remove(child)
    table = symbols(root)
    for symbol in list(table):
        if symbol.get("name") == name:
            table.remove(symbol)


def add_function(root, name):
    table = symbols(root)
    symbol = copy.deepcopy(table[0])
    symbol.set("name", name)
    table.append(symbol)
    for parent in root.iter():
        for child in list(parent):
            if child in function_decls(root):
                clone = copy.deepcopy(child)
                clone.set("name", name)
                clone.set("mangled-name", name)
                clone.set("elf-symbol-id", name)
                parent.append(clone)
                return


def move_member(root, record, member, bits):
    for decl in root.iter("class-decl"):
        if decl.get("name") == record:
            for data in decl.iter("data-member"):
                if data.find("var-decl").get("name") == member:
                    data.set("layout-offset-in-bits", bits)
                    return
    raise SystemExit(f"edit_abi: no member {member} of {record}")


def main(argv):
    action, *args = argv
    source, target = args[-2:]
    tree = ET.parse(source)
    if action == "drop-function":
        drop_function(tree.getroot(), args[0])
    elif action == "add-function":
        add_function(tree.getroot(), args[0])
    elif action == "move-member":
        move_member(tree.getroot(), args[0], args[1], args[2])
    else:
        raise SystemExit(__doc__)
    tree.write(target)


if __name__ == "__main__":
    main(sys.argv[1:])
