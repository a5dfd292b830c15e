"""The contract calculation's scripts: filling, deleting and calculating contracts."""
