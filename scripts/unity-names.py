#!/usr/bin/env python3
"""Names defined at file level in more than one .cpp of one folder: they clash
once the unity build puts those files into one unit. Usage: unity-names.py [DIR...]"""
# A hint, not a proof: overloads with other parameters and repeated identical
# aliases are harmless; the unity build itself is the judge.
import re,sys,os,collections
roots=sys.argv[1:] or ["tests"]
pat_type=re.compile(r'^(?:struct|class|enum(?: class)?|union)\s+(\w+)\s*(?:[:{]|final|$)')
pat_using=re.compile(r'^using\s+(\w+)\s*=')
pat_const=re.compile(r'^(?:static\s+)?(?:inline\s+)?(?:constexpr|const)\s+[\w:<>,\s]+?\s(\w+)\s*(?:=|\[|\{)')
pat_func=re.compile(r'^(?:static\s+)?(?:inline\s+)?(?:[\w:<>,]+[\s\*&]+)+(\w+)\s*\(')
skip={'main','TEST','TEST_F','TEST_P','INSTANTIATE_TEST_SUITE_P','operator','namespace','if','for','while','return','switch'}
for d,_,files in (w for r in roots for w in os.walk(r)):
    cpps=[f for f in files if f.endswith('.cpp')]
    if len(cpps)<2: continue
    names=collections.defaultdict(set)
    for f in cpps:
        for line in open(os.path.join(d,f),errors='replace'):
            for p in (pat_type,pat_using,pat_const,pat_func):
                m=p.match(line)
                if m and m.group(1) not in skip:
                    names[m.group(1)].add(f); break
    for n,fs in sorted(names.items()):
        if len(fs)>1: print(f"{d}: {n}: {' '.join(sorted(fs))}")
