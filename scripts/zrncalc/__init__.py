"""Payment calculation helpers of the script package."""
