# Helpers of the host's scripts that are not customs logic.
