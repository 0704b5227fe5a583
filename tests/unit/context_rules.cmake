# The context's own rules, one table each: file windows, instants, eviction.
# White-box: the rules are internal.
metoz_internal_test(test_context_rules unit/test_context_rules.cpp)
