"""The camera suite's common Python modules."""
