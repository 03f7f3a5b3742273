#!/usr/bin/env python3
"""Validates reports the runner wrote.

  validate_reports.py sarif SCHEMA FILE...   each FILE against the SARIF JSON schema
  validate_reports.py xml FILE...            each FILE is well-formed XML 1.0

Prints one line per problem and exits 1 when there is any.
"""
import json
import sys
import xml.etree.ElementTree as ElementTree

import jsonschema


def validate_sarif(schema_file, files):
    with open(schema_file, encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    problems = 0
    for name in files:
        with open(name, encoding="utf-8") as f:
            document = json.load(f)
        for error in validator.iter_errors(document):
            problems += 1
            place = "/".join(str(part) for part in error.absolute_path)
            print(f"{name}: /{place}: {error.message}")
    return problems


def validate_xml(files):
    problems = 0
    for name in files:
        try:
            ElementTree.parse(name)
        except ElementTree.ParseError as error:
            problems += 1
            print(f"{name}: {error}")
    return problems


def main(argv):
    if len(argv) >= 3 and argv[1] == "sarif":
        problems = validate_sarif(argv[2], argv[3:])
    elif len(argv) >= 2 and argv[1] == "xml":
        problems = validate_xml(argv[2:])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
